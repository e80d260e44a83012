// A program that asks the page's OpenGL for more than the viewer does, in one call: the page's
// build must refuse it. WEBGL_CALL: a call that WebGL has too (glLineWidth), which would draw
// ahead of the frame's gathered lines; otherwise one of OpenGL 1's that the layer lacks
// (glColor3f).

#include <GL/freeglut.h>

static void display()
{
    glClear(GL_COLOR_BUFFER_BIT);
#ifdef WEBGL_CALL
    glLineWidth(2.0f);
#else
    glColor3f(1.0f, 0.0f, 0.0f);
#endif
    glutWireTeapot(1.0);
    glutSwapBuffers();
}

int main(int argc, char **argv)
{
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
    glutCreateWindow("asks for more");
    glutDisplayFunc(display);
    glutMainLoop();
    return 0;
}
