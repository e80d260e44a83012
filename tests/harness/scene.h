#pragma once

#include "xserver.h"

#include <array>
#include <vector>

// The view that the viewer is meant to show, computed here from the textbook formulas,
// independently of the program and of GLU.

using Matrix = std::array<double, 16>; // column-major, as OpenGL stores it

struct Vector {
    double x, y, z;
};

Matrix identity();
Matrix multiply(const Matrix &a, const Matrix &b);
// gluPerspective's matrix: vertical field of view in degrees, width over height, planes
Matrix perspective(double fovy, double aspect, double near, double far);
// gluLookAt's matrix
Matrix look_at(Vector eye, Vector center, Vector up);

// the projection and camera the viewer is meant to use for a window of this size
Matrix expected_projection(int width, int height);
Matrix expected_camera();

// Where a point lands in a window of this size, in OpenGL's window coordinates (pixels from
// the bottom-left corner), under the expected projection and camera.
struct WindowPoint {
    double x, y;
};
WindowPoint project(const Vector &p, int width, int height);

// The points GLUT's wire-frame teapot of size 1.0 draws its lines through, in its own
// coordinates, taken from OpenGL's feedback mode in a context of this process's own.
const std::vector<Vector> &teapot_points();

// A window of this process's own on the shared server, with its OpenGL context current,
// made the way the viewer makes its own (RGB, double-buffered, with a depth buffer).
void make_context_current();
// Another such window, with a new context in OpenGL's initial state, made current.
void make_fresh_context_current();
