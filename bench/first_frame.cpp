// Preloaded into the viewer or the floor program to time its start: ends the process as soon
// as its first frame is in the window.

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <dlfcn.h>
#include <unistd.h>

extern "C" void glutSwapBuffers()
{
    static const auto real = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "glutSwapBuffers"));
    real();
    XSync(glXGetCurrentDisplay(), False);
    _exit(0);
}
