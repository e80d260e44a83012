/*
 * Stretches waits by a factor that is read from the environment once, on first use, and then kept.
 */
#include "patience.h"

#include <cstdio>
#include <cstdlib>

namespace tools {

int patience_factor()
{
    static const int factor = [] {
        const char *text = std::getenv("VIEWER_PATIENCE_FACTOR");
        if (!text || !*text)
            return 1;
        char *end = nullptr;
        const long value = std::strtol(text, &end, 10);
        // "2x" leaves `end` at the x, and a number too large for long comes back as LONG_MAX, so
        // both are refused.
        if (*end != '\0' || value < 1 || value > 100) {
            std::fprintf(stderr, "VIEWER_PATIENCE_FACTOR is \"%s\", not a whole number from 1 to 100\n", text);
            std::exit(2);
        }
        return static_cast<int>(value);
    }();
    return factor;
}

std::chrono::milliseconds patient(std::chrono::milliseconds usual)
{
    return usual * patience_factor();
}

std::string patience_text()
{
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(patience).count()) + " s";
}

} // namespace tools
