/*
 * Starts GLUT inside the calling process and opens small windows for the sake of their OpenGL
 * contexts. The first request initialises GLUT and creates a window; a request for a fresh context
 * goes through that step first, since GLUT must be initialised before it creates another.
 */
#include "glut_context.h"

#include "xserver.h"

#include <GL/freeglut.h>

#include <stdexcept>
#include <vector>

using namespace tools;

namespace harness {

void init_glut(const std::string &name, const std::string &display)
{
    std::vector<std::string> words = {name, "-display", display};
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &word : words)
        argv.push_back(word.data());
    // Ends the array as main's argv ends; argc stays 3 and leaves it out.
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    glutInit(&argc, argv.data());
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
}

void make_context_current()
{
    static const bool made = [] {
        init_glut("harness", shared_server().display());
        // small, and in a corner where it never covers a viewer's window being read back
        glutInitWindowPosition(4000, 2300);
        glutInitWindowSize(64, 64);
        return glutCreateWindow("harness") > 0;
    }();
    if (!made)
        throw std::runtime_error("no OpenGL context of the tests' own");
}

void make_fresh_context_current()
{
    make_context_current();
    if (glutCreateWindow("harness") <= 0)
        throw std::runtime_error("no fresh OpenGL context");
}

} // namespace harness
