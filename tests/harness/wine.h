#pragma once

#include "process.h"

#include <string>

namespace harness {

// A Windows program under Wine, as the tests, the pictures and stays run one: in the prefix
// `prefix`, on `display`, Wine quiet, without the tests' preload, and with TMPDIR unset, for
// Wine 10 (Debian 13's) crashes at start whenever it is set; left unset, Wine keeps its
// server's folder in /tmp, and finds it there again for the prefix. The process's house
// records the prefix, for its sweeper to remove that folder should the process be stopped.
tools::Command under_wine(const std::string &program, const std::string &prefix, const std::string &display,
                          tools::Environment environment = {});

} // namespace harness
