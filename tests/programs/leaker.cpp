// Leaks one block of its own on purpose, once GLUT's window and OpenGL context are up as the
// viewer's are, so that the suppressions of the libraries' leaks are all in play: the leak
// checkers must still report this one (suppressions_test).

#include <GL/freeglut.h>

#include <cstdlib>

namespace {

// where the block's address is held, until it is dropped
void *volatile held;

// kept out of main, so that the leak's stack names it
[[gnu::noinline]] void leak_on_purpose()
{
    held = std::malloc(4096);
    held = nullptr;
}

void display()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glutSwapBuffers();
}

} // namespace

int main(int argc, char **argv)
{
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(64, 64);
    glutCreateWindow("leaker");
    glutDisplayFunc(display);
    leak_on_purpose();
    // more work after it, so that no register or stack slot keeps the block's address
    display();
    glutMainLoopEvent();
    // and it ends as the viewer does, with its window and context still open
    return 0;
}
