#pragma once

// Window-system callbacks that give the window its picture. GLUT calls both with the
// window's OpenGL context current.

// new window size: fits the viewport and the perspective projection to it, and leaves the
// model-view matrix current for display()
void reshape(int width, int height);

// one whole frame: the teapot seen from the fixed camera, into the back buffer, then shown
void display();
