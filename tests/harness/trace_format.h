#pragma once

// The form of the recorder's trace, written by the recorder (recorder.cpp) into the file that
// VIEWER_TRACE names and read by the harness (trace.h, viewer.cpp, expected_calls.h): one event
// a line, each written whole.
//
//   call NAME ARGS...            the program called NAME, with its arguments as below
//   ret glutInit ARGC HEX...     what glutInit left of the command line (call glutInit: what it was given)
//   window 0xID                  the X window that glutCreateWindow made
//   enter display                the program's display callback began; leave display: it returned
//   enter reshape W H            the program's reshape callback began, with this size; leave reshape
//   atexit-run FUNCTION          an at-exit routine that the program registered is running
//   ret glutMainLoop             the event loop returned to the program
//
// Every line is made, and every word of it spelled, by the functions below, for the recorder
// to write and the readers to look for.
//
// Arguments: whole numbers in decimal; OpenGL's enumerations and bit masks as 0x%04x; other
// numbers as %.17g, which gives a double back exactly; a title in double quotes; a function
// as exe+0xOFFSET, its address in the executable; each word of a command line as its bytes in
// lowercase hexadecimal.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace trace_format {

// the words that begin a line
inline constexpr std::string_view call_word = "call", ret_word = "ret", enter_word = "enter", leave_word = "leave",
                                  atexit_run_word = "atexit-run";

inline constexpr std::string_view enter_display = "enter display", leave_display = "leave display",
                                  leave_reshape = "leave reshape";

// what a reader writes in place of a "window" line, to compare lines whatever the window's id
inline constexpr std::string_view some_window = "window *";

// the line's first word, or the whole line where it has one word
inline std::string_view first_word(std::string_view line)
{
    return line.substr(0, line.find(' '));
}

// a number as the trace writes it: exactly, in as few digits as that takes
inline std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// An OpenGL enumeration or bit mask, which the trace writes in hexadecimal.
struct Enumeration {
    unsigned value;
};
// A text that the trace writes in double quotes, as a window's title.
struct Quoted {
    std::string_view text;
};

// each argument as the trace writes it: whole numbers in decimal, other numbers by number(),
// and a word (a function's name or address) as it is
inline std::string argument(int value)
{
    return std::to_string(value);
}
inline std::string argument(unsigned value)
{
    return std::to_string(value);
}
inline std::string argument(double value)
{
    return number(value);
}
inline std::string argument(Enumeration e)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", e.value);
    return text;
}
inline std::string argument(Quoted q)
{
    std::string text(1, '"');
    text += q.text;
    text += '"';
    return text;
}
inline std::string argument(std::string_view word)
{
    return std::string(word);
}

// the line of a call the program made: "call glViewport 0 0 640 480"
template <typename... Arguments> std::string call(std::string_view function, const Arguments &...arguments)
{
    std::string line = std::string(call_word) + " " + std::string(function);
    ((line += ' ', line += argument(arguments)), ...);
    return line;
}

// the line of a call's return to the program: "ret glutMainLoop"
inline std::string returned(std::string_view function)
{
    return std::string(ret_word) + " " + std::string(function);
}

// the line of an at-exit routine of the program's that is running: "atexit-run cleanup"
inline std::string atexit_run(std::string_view function)
{
    return std::string(atexit_run_word) + " " + std::string(function);
}

// bytes as the trace writes a word of a command line: two lowercase hexadecimal digits each
inline std::string hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += digits[byte >> 4];
        out += digits[byte & 0xf];
    }
    return out;
}

// the line of a command line, handed to glutInit (`call_word`) or left by it (`ret_word`),
// from its words
template <typename Words> std::string command_line(std::string_view what, int count, const Words &words)
{
    std::string line = std::string(what) + " glutInit " + std::to_string(count);
    for (int i = 0; i < count; ++i) {
        line += ' ';
        line += hex(words[i]);
    }
    return line;
}

// a function, as exe+0xOFFSET: its address's offset in the executable; and the pattern of one,
// whose group is the offset
inline constexpr std::string_view function_prefix = "exe+0x";
inline constexpr const char *function_pattern = R"(exe\+0x([0-9a-f]+))";
inline std::string function_at(std::uintptr_t offset)
{
    char text[32];
    std::snprintf(text, sizeof text, "exe+0x%jx", static_cast<std::uintmax_t>(offset));
    return text;
}

// also the mark of the Windows program's probe (tests/windows/exit_probe.cpp) for each reshape
inline std::string enter_reshape(int width, int height)
{
    return std::string(enter_word) + " reshape " + std::to_string(width) + " " + std::to_string(height);
}

// the size an "enter reshape" line gives, if it is one
inline std::optional<std::pair<int, int>> reshape_size(const std::string &line)
{
    int width = 0, height = 0, end = 0;
    if (std::sscanf(line.c_str(), "enter reshape %d %d%n", &width, &height, &end) == 2 &&
        static_cast<std::size_t>(end) == line.size())
        return std::pair{width, height};
    return std::nullopt;
}

// the mark of the Windows program's probe for the status that GLUT ends the program with,
// written before the process ends, as Windows has it
inline std::string exit_with(int status)
{
    return "exit " + std::to_string(status);
}

// the status an "exit" mark gives, if it is one
inline std::optional<int> exit_status(const std::string &line)
{
    int status = 0, end = 0;
    if (std::sscanf(line.c_str(), "exit %d%n", &status, &end) == 1 && static_cast<std::size_t>(end) == line.size())
        return status;
    return std::nullopt;
}

// The marks of the Windows program's probe for the routine that GLUT is handed to end the
// process with, at its start and at its window's: "exit", or "another routine".
inline std::string init_with_exit(std::string_view routine)
{
    return "__glutInitWithExit with " + std::string(routine);
}
inline std::string create_window_with_exit(std::string_view routine)
{
    return "__glutCreateWindowWithExit with " + std::string(routine);
}

// The probe's marks for the at-exit routines: the Nth registered with atexit(), and its run; and
// the N that a line of each gives, if it is one.
inline std::string registered_at_exit(int n)
{
    return "atexit " + std::to_string(n);
}
inline std::string at_exit_routine_runs(int n)
{
    return "at-exit routine " + std::to_string(n) + " runs";
}
inline std::optional<int> registered_routine(const std::string &line)
{
    int n = 0, end = 0;
    if (std::sscanf(line.c_str(), "atexit %d%n", &n, &end) == 1 && static_cast<std::size_t>(end) == line.size())
        return n;
    return std::nullopt;
}
inline std::optional<int> routine_run(const std::string &line)
{
    int n = 0, end = 0;
    if (std::sscanf(line.c_str(), "at-exit routine %d runs%n", &n, &end) == 1 &&
        static_cast<std::size_t>(end) == line.size())
        return n;
    return std::nullopt;
}

inline std::string window_line(unsigned long id)
{
    char text[32];
    std::snprintf(text, sizeof text, "window 0x%lx", id);
    return text;
}

// the window a "window" line names, if it is one
inline std::optional<unsigned long> window_of(const std::string &line)
{
    unsigned long id = 0;
    int end = 0;
    if (std::sscanf(line.c_str(), "window 0x%lx%n", &id, &end) == 1 && static_cast<std::size_t>(end) == line.size())
        return id;
    return std::nullopt;
}

} // namespace trace_format
