/*
 * Builds the command that runs a Windows program through wine, once its prefix is recorded.
 */
#include "wine.h"

#include "house.h"

namespace harness {

tools::Command under_wine(const std::string &program, const std::string &prefix, const std::string &display,
                          tools::Environment environment)
{
    tools::record_wine_prefix(prefix);
    // insert leaves alone a variable that the caller has set.
    environment.insert({{"WINEPREFIX", prefix}, {"TMPDIR", std::nullopt}, {"WINEDEBUG", "-all"}, {"LD_PRELOAD", ""}});
    return tools::Command{.program = program, .display = display, .environment = environment, .wrapper = {"wine"}};
}

} // namespace harness
