#pragma once

// What the page's test programs share: where the page is, the engine at the end of a case's
// name, and the skip where the page is not built or an engine is missing.

#include "engines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace harness {

// the web preset's build, whose page the cases open, and the page's files in it: its markup,
// the program's script and WebAssembly, and the window's script, style and icon
inline const std::string page_folder = WEB_BUILD;
inline const std::vector<std::string> page_files = {"index.html", "index.js", "index.wasm",
                                                    "page.js",    "page.css", "icon.png"};
// a file of the build's, by its name
inline std::string page_file(const std::string &name)
{
    return std::string(page_folder).append("/").append(name);
}

// "Chromium", as the cases' names end
inline std::string engine_case_name(const testing::TestParamInfo<tools::Engine> &engine)
{
    return tools::engine_name(engine.param);
}

} // namespace harness

// skips the case, saying what to do, where the page is not built or the engine is missing
#define SKIP_WITHOUT(engine)                                                                                           \
    do {                                                                                                               \
        if (!std::filesystem::exists(harness::page_folder + "/index.html"))                                            \
            GTEST_SKIP() << "no " << harness::page_folder                                                              \
                         << "/index.html: scripts/setup web && scripts/build web builds it";                           \
        if (const std::string missing = tools::missing_for(engine); !missing.empty())                                  \
            GTEST_SKIP() << tools::engine_name(engine) << " cannot run: " << missing;                                  \
    } while (false)
