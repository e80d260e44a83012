/*
 * Computes the reference picture of the teapot: a perspective matrix and a camera matrix from GLM,
 * through which project() turns a point into window coordinates. The teapot's geometry comes from
 * GLUT itself, captured once through OpenGL's feedback mode and cached as segments, from which
 * teapot_points() builds its own cached list of ends.
 */
#include "expected_view.h"

#include "glut_context.h"

#include <GL/freeglut.h>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_projection.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/trigonometric.hpp>

#include <stdexcept>

namespace harness {

static_assert(GLM_CONFIG_CLIP_CONTROL == GLM_CLIP_CONTROL_RH_NO,
              "the expected view must be in OpenGL's clip conventions: right-handed, depth from -1 to 1");

Matrix expected_projection(int width, int height)
{
    // The cast keeps the aspect ratio fractional: 800 by 600 gives 1.333, where integer division
    // would give 1. The height must not be zero.
    return glm::perspective(glm::radians(45.0), static_cast<double>(width) / height, 0.1, 100.0);
}

Matrix expected_camera()
{
    return glm::lookAt(Vector(1, 1, 10), Vector(0, 0, 0), Vector(0, 1, 0));
}

WindowPoint project(const Vector &p, int width, int height)
{
    const Vector w =
        glm::project(p, expected_camera(), expected_projection(width, height), glm::dvec4(0, 0, width, height));
    return {w.x, w.y};
}

const std::vector<Segment> &teapot_segments()
{
    // Runs on the first call only; if it throws, the static stays uninitialised and the next call
    // tries again.
    static const std::vector<Segment> segments = [] {
        make_context_current();
        // Everything the teapot draws, shrunk by `scale` into the clip volume, with the
        // viewport a 2 by 2 square, so that window coordinates map straight back.
        const double scale = 0.125;
        glViewport(0, 0, 2, 2);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glScaled(scale, scale, scale);
        std::vector<GLfloat> buffer(1 << 20);
        // OpenGL requires the buffer to be set before feedback mode is entered.
        glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
        glRenderMode(GL_FEEDBACK);
        glutWireTeapot(1.0);
        // Leaving feedback mode returns the number of floats written, or a negative number if they
        // overflowed the buffer.
        const GLint used = glRenderMode(GL_RENDER);
        glLoadIdentity();
        if (used <= 0)
            throw std::runtime_error("the teapot gave no feedback");

        std::vector<Segment> out;
        const auto point = [&](GLint at) {
            // Undoes viewport and scale: x = 3 is scaled to 0.375, lands at 1.375 in the window,
            // and (1.375 - 1) / 0.125 is 3 again. Depth runs from 0 to 1, hence the doubling.
            return Vector((buffer[at] - 1) / scale, (buffer[at + 1] - 1) / scale, (2 * buffer[at + 2] - 1) / scale);
        };
        // A line takes seven floats: its token, which the body steps over, then two ends of x, y
        // and z.
        for (GLint i = 0; i < used; i += 6) {
            const auto token = static_cast<GLint>(buffer[i++]);
            if (token != GL_LINE_TOKEN && token != GL_LINE_RESET_TOKEN)
                throw std::runtime_error("the teapot drew something other than lines");
            out.push_back({point(i), point(i + 3)});
        }
        return out;
    }();
    return segments;
}

const std::vector<Vector> &teapot_points()
{
    static const std::vector<Vector> points = [] {
        std::vector<Vector> out;
        for (const Segment &s : teapot_segments()) {
            out.push_back(s.from);
            out.push_back(s.to);
        }
        return out;
    }();
    return points;
}

} // namespace harness
