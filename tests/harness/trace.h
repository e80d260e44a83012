#pragma once

#include "trace_format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

// What the recorder saw the program do, one event a line, with the program's own functions
// named ("call glutDisplayFunc display").
class Trace {
public:
    explicit Trace(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    // one more event, at the end
    void add(std::string line) { lines_.push_back(std::move(line)); }
    const std::vector<std::string> &lines() const { return lines_; }
    std::size_t size() const { return lines_.size(); }
    // how many frames the program has finished drawing
    std::size_t frames() const { return count(trace_format::leave_display); }
    // how many events equal `line`, counting from event `from`
    std::size_t count(std::string_view line, std::size_t from = 0) const;
    // where the first event equal to `line` at or after `from` is, if any
    std::optional<std::size_t> find(std::string_view line, std::size_t from = 0) const;
    // whether, at or after event `from`, the program was reshaped to this size and then finished
    // a frame
    bool drawn_after_reshape(int width, int height, std::size_t from = 0) const;
    // the events from `from` up to, not including, `to`, as one text to show in a failure
    std::string text(std::size_t from = 0, std::size_t to = SIZE_MAX) const;

private:
    std::vector<std::string> lines_;
};

} // namespace harness
