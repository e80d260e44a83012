#pragma once

#include <unistd.h>

#include <cstddef>
#include <string>

namespace tools {

// the whole of a file, or "" for one that cannot be read; or what it holds from byte `from` on
std::string read_file(const std::string &path, std::size_t from = 0);
// writes `text` to the file at `path`, in place of what it held; throws if it cannot
void write_file(const std::string &path, const std::string &text);
// at most the last `bytes` of a text, marked as cut where it is
std::string last_part(const std::string &text, std::size_t bytes);
// at most the first `bytes` of a text, marked as cut where it is
std::string first_part(const std::string &text, std::size_t bytes);
// whether `text` ends with `end`: std::string's own is C++20's, which clang-tidy 21 does not
// take for granted where the compiler's default standard has it and the build gives no flag
bool ends_with(const std::string &text, const std::string &end);
// Appends to `into` what has come on a nonblocking descriptor (a pipe's end, a socket), and sets
// `came` if anything has, the other end's close included; false once the other end is closed.
bool read_available(int fd, std::string &into, bool &came);

// A descriptor, closed when this goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    // hands the descriptor on, no longer to be closed here
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// A fresh directory in the process's house (house.h), removed with all it holds.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

} // namespace tools
