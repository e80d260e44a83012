#pragma once

#include <chrono>
#include <string>

// How long any wait of the tests and tools lasts at most: long enough for a loaded two-core
// machine; what has not come by then never will.
inline constexpr std::chrono::milliseconds patience{60'000};

// "60 s", for a failure's message
inline std::string patience_text()
{
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(patience).count()) + " s";
}
