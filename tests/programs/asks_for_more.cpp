// A program that asks the page's OpenGL for more than the viewer does, in one call. The page's
// build must refuse WEBGL_CALL, a call that WebGL has too (glLineWidth), which would draw ahead
// of the frame's gathered lines, and by default one of OpenGL 1's that the layer lacks
// (glColor3f). The running page must stop at LIGHTING, a capability the layer does not turn on,
// and at LOOSE_VERTEX, a vertex outside glBegin and glEnd.

#include <GL/freeglut.h>

static void display()
{
    glClear(GL_COLOR_BUFFER_BIT);
#if defined(WEBGL_CALL)
    glLineWidth(2.0f);
#elif defined(LIGHTING)
    glEnable(GL_LIGHTING);
#elif defined(LOOSE_VERTEX)
    const GLfloat vertex[] = {0.0f, 0.0f, 0.0f};
    glVertex3fv(vertex);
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
