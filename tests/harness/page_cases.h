#pragma once

// What the page's test programs share: where the page is, the engine at the end of a case's
// name, and the skip where the page is not built or an engine is missing.

#include "engines.h"
#include "files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace harness {

// the web preset's build, whose page the cases open
inline const std::string page_folder = WEB_BUILD;
// a file of the build's, by its name
inline std::string page_file(const std::string &name)
{
    return std::string(page_folder).append("/").append(name);
}

// The page's files: its markup, index.html, and each file of the folder's that the markup names
// (as src="..." or href="..."), by the names the build gave them: the program's script
// (index.1a2b3c4d.js) and the one that holds its WebAssembly (index.wasm.5e6f7a8b.js), the
// window's script and style, and its icon.
inline std::vector<std::string> page_files()
{
    std::vector<std::string> files = {"index.html"};
    const std::string markup = tools::read_file(page_file("index.html"));
    for (const std::string attribute : {" src=\"", " href=\""})
        for (std::size_t at = markup.find(attribute); at != std::string::npos; at = markup.find(attribute, at + 1)) {
            const std::size_t from = at + attribute.size();
            const std::string name = markup.substr(from, markup.find('"', from) - from);
            if (name.find_first_of(":/?") == std::string::npos &&
                std::find(files.begin(), files.end(), name) == files.end())
                files.push_back(name);
        }
    return files;
}

// the one of the page's files named so around a hash of eight digits ("index.wasm.", ".js" for
// index.wasm.5e6f7a8b.js), or "" for none
inline std::string page_file_like(const std::string &start, const std::string &end)
{
    for (const std::string &file : page_files())
        if (file.size() == start.size() + 8 + end.size() && file.rfind(start, 0) == 0 && tools::ends_with(file, end))
            return file;
    return "";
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
