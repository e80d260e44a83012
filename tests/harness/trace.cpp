/*
 * Searches the recorded lines in order, by equality of the whole line; a start at or past the end
 * finds nothing.
 */
#include "trace.h"

#include <algorithm>

namespace harness {

std::size_t Trace::count(std::string_view line, std::size_t from) const
{
    std::size_t n = 0;
    for (std::size_t i = from; i < lines_.size(); ++i)
        n += lines_[i] == line;
    return n;
}

std::optional<std::size_t> Trace::find(std::string_view line, std::size_t from) const
{
    for (std::size_t i = from; i < lines_.size(); ++i)
        if (lines_[i] == line)
            return i;
    return std::nullopt;
}

// The second search starts from the reshape found, so a frame finished before it does not count,
// even one already at that size.
bool Trace::drawn_after_reshape(int width, int height, std::size_t from) const
{
    const auto reshaped = find(trace_format::enter_reshape(width, height), from);
    return reshaped && find(trace_format::leave_display, *reshaped);
}

std::string Trace::text(std::size_t from, std::size_t to) const
{
    std::string out;
    for (std::size_t i = from; i < std::min(to, lines_.size()); ++i)
        out += "  " + lines_[i] + "\n";
    return out;
}

} // namespace harness
