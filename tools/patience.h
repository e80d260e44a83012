#pragma once

#include <chrono>
#include <string>

namespace tools {

// How many times longer than usual every wait of the tests and tools lasts: the whole number in
// the environment variable VIEWER_PATIENCE_FACTOR, for a machine slower than a loaded two-core
// one; 1 where it is unset. The suite's CTest timeouts take the same factor
// (tests/timeouts.cmake.in). A value that is not a whole number from 1 to 100 ends the program,
// saying so.
int patience_factor();

// `usual`, times the patience factor
std::chrono::milliseconds patient(std::chrono::milliseconds usual);

// How long any wait lasts at most: on a loaded two-core machine, what has not come within a
// minute never will.
inline const std::chrono::milliseconds patience = patient(std::chrono::seconds(60));

// "60 s", for a failure's message
std::string patience_text();

} // namespace tools
