#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <vector>

namespace harness {

// The view that the viewer is meant to show, computed with GLM, the field's own maths library,
// independently of the program and of GLU. Everything is in double precision and in OpenGL's
// conventions (right-handed, depth from -1 to 1), as GLM is configured by default.

using Matrix = glm::dmat4; // column-major, as OpenGL stores it
using Vector = glm::dvec3;

// the projection and camera the viewer is meant to use for a window of this size
Matrix expected_projection(int width, int height);
Matrix expected_camera();

// Where a point lands in a window of this size, in OpenGL's window coordinates (pixels from
// the bottom-left corner), under the expected projection and camera.
struct WindowPoint {
    double x, y;
};
WindowPoint project(const Vector &p, int width, int height);

// The line segments that GLUT's wire-frame teapot of size 1.0 draws, in its own coordinates,
// taken from OpenGL's feedback mode in a context of this process's own (with the GLUT this
// process links, tessellated as it tessellates the teapot's patches).
struct Segment {
    Vector from, to;
};
const std::vector<Segment> &teapot_segments();
// the ends of those segments: the points the teapot's lines run through
const std::vector<Vector> &teapot_points();

} // namespace harness
