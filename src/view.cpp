#include "view.h"

#include <GL/freeglut.h>
#include <GL/glu.h>

void reshape(int width, int height)
{
    // A window can be squeezed to no height; one pixel keeps the aspect ratio finite.
    if (height == 0)
        height = 1;

    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, static_cast<double>(width) / height, 0.1, 100.0);

    // display() loads its camera into whatever matrix is current: leave it the model-view.
    glMatrixMode(GL_MODELVIEW);
}

void display()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    gluLookAt(1.0, 1.0, 10.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    glutWireTeapot(1.0);
    glutSwapBuffers();
}
