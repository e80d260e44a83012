/*
 * Walks /proc and gathers the pid of each other process whose environment holds an entry equal to
 * the house variable set to this house.
 */
#include "house.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tools {

std::vector<pid_t> carrying(const std::string &house)
{
    const std::string mark = std::string(house_variable) + "=" + house;
    std::vector<pid_t> found;
    std::error_code gone;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", gone)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        // This process may carry the same mark itself, and is left out so that a caller does not
        // find itself.
        if (pid == getpid())
            continue;
        // a process of another user's cannot be read, and a zombie's environment reads as empty
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(environ, variable, '\0');)
            if (variable == mark) {
                found.push_back(pid);
                break;
            }
    }
    return found;
}

} // namespace tools
