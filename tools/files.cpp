/*
 * Reads and writes whole files, shortens long texts, empties nonblocking descriptors and makes
 * temporary directories, throwing where a write or a new directory fails but not where a read
 * does.
 */
#include "files.h"

#include "house.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tools {

std::string read_file(const std::string &path, std::size_t from)
{
    std::ifstream in(path, std::ios::binary);
    if (from > 0)
        in.seekg(static_cast<std::streamoff>(from));
    std::ostringstream text;
    // A file that did not open, or a `from` past its end, gives no characters, and so "".
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string &path, const std::string &text)
{
    errno = 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // The flush brings out a failure, such as a full disk, that a short text left in the buffer
    // would otherwise meet only in the destructor, which reports nothing.
    if (!(file << text) || !file.flush())
        throw std::runtime_error("cannot write " + path + (errno ? std::string(": ") + std::strerror(errno) : ""));
}

std::string last_part(const std::string &text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    return "[... " + std::to_string(text.size() - bytes) + " bytes before]" + text.substr(text.size() - bytes);
}

bool read_available(int fd, std::string &into, bool &came)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
            came = true;
        } else if (got == 0) {
            came = true;
            return false;
        } else if (errno != EINTR) {
            // Emptied for now, which is true, or broken, which counts as closed. A blocking
            // descriptor would hang in this loop once it ran dry.
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
    }
}

std::string first_part(const std::string &text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    return text.substr(0, bytes) + "[... " + std::to_string(text.size() - bytes) + " bytes more]\n";
}

bool ends_with(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TempDir::TempDir()
{
    std::string pattern = house() + "/XXXXXX";
    // mkdtemp writes the name it chose over the X's, so `pattern` is the real path afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a directory like " + pattern + ": " + std::strerror(errno));
    dir_ = pattern;
}

TempDir::~TempDir()
{
    remove_folder(dir_);
}

} // namespace tools
