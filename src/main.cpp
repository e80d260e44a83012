// A wire-frame teapot in one GLUT window, seen in perspective from a fixed camera.

#include <GL/freeglut.h>

#include <cstdlib>

#include "view.h"

// OpenGL state that holds for the whole run
static void init()
{
    glEnable(GL_DEPTH_TEST);
}

// shut-down hook, run on the way out however GLUT ends the process; nothing is held to release
static void cleanup()
{
}

int main(int argc, char **argv)
{
    // GLUT takes the whole command line. On Windows, freeglut's header turns these two calls
    // into the forms that also take exit(), so that GLUT ends the process through it.
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(640, 480);
    glutCreateWindow("A basic glut example");

    // the window's picture comes only from these two callbacks
    glutDisplayFunc(display);
    glutReshapeFunc(reshape);
    init();
    atexit(cleanup);

    // GLUT owns the thread from here and normally ends the process itself
    glutMainLoop();
    return 0;
}
