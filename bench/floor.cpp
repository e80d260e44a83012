// The floor the viewer is measured against: the same window, cleared and shown each frame,
// with nothing drawn in it.

#include <GL/freeglut.h>

// an empty frame
static void display()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glutSwapBuffers();
}

int main(int argc, char **argv)
{
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(640, 480);
    glutCreateWindow("floor");
    glutDisplayFunc(display);
    glutMainLoop();
    return 0;
}
