#include "trace.h"

#include <algorithm>

namespace harness {

std::size_t Trace::count(const std::string &line, std::size_t from) const
{
    std::size_t n = 0;
    for (std::size_t i = from; i < lines_.size(); ++i)
        n += lines_[i] == line;
    return n;
}

std::optional<std::size_t> Trace::find(const std::string &line, std::size_t from) const
{
    for (std::size_t i = from; i < lines_.size(); ++i)
        if (lines_[i] == line)
            return i;
    return std::nullopt;
}

std::string Trace::text(std::size_t from, std::size_t to) const
{
    std::string out;
    for (std::size_t i = from; i < std::min(to, lines_.size()); ++i)
        out += "  " + lines_[i] + "\n";
    return out;
}

} // namespace harness
