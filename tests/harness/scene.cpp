/*
 * Works out in plain arithmetic where points land in a window, and asks OpenGL which points a
 * teapot is drawn through. For the first, project multiplies the projection by the camera, applies
 * the product to the point, divides by w and scales to pixels. For the second, teapot_points makes
 * a context current before its first OpenGL call. The first window's result and the point list are
 * function-local statics, computed on first use and then kept.
 */
#include "scene.h"

#include <GL/freeglut.h>

#include <cmath>
#include <stdexcept>

Matrix identity()
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// The product applies b first, then a, so a camera goes to the right of a projection. m starts at
// zero because each cell accumulates four terms.
Matrix multiply(const Matrix &a, const Matrix &b)
{
    Matrix m{};
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k)
                m[column * 4 + row] += a[k * 4 + row] * b[column * 4 + k];
    return m;
}

Matrix perspective(double fovy, double aspect, double near, double far)
{
    // Half the angle, in radians: for 45 degrees, f is 1 / tan(22.5 degrees), about 2.414.
    const double f = 1.0 / std::tan(fovy * M_PI / 360.0);
    Matrix m{};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (far + near) / (near - far);
    m[11] = -1;
    m[14] = 2 * far * near / (near - far);
    return m;
}

namespace {
Vector minus(Vector a, Vector b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vector cross(Vector a, Vector b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(Vector a, Vector b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vector unit(Vector a)
{
    double length = std::sqrt(dot(a, a));
    return {a.x / length, a.y / length, a.z / length};
}
} // namespace

// eye must differ from center, and up must not be parallel to the view direction: otherwise unit
// divides by zero and NaNs spread into the matrix.
Matrix look_at(Vector eye, Vector center, Vector up)
{
    const Vector forward = unit(minus(center, eye));
    const Vector side = unit(cross(forward, up));
    const Vector true_up = cross(side, forward);
    Matrix m = identity();
    const Vector rows[3] = {side, true_up, {-forward.x, -forward.y, -forward.z}};
    for (int r = 0; r < 3; ++r) {
        m[0 * 4 + r] = rows[r].x;
        m[1 * 4 + r] = rows[r].y;
        m[2 * 4 + r] = rows[r].z;
        m[3 * 4 + r] = -dot(rows[r], eye);
    }
    return m;
}

Matrix expected_projection(int width, int height)
{
    return perspective(45.0, static_cast<double>(width) / height, 0.1, 100.0);
}

Matrix expected_camera()
{
    return look_at({1, 1, 10}, {0, 0, 0}, {0, 1, 0});
}

WindowPoint project(const Vector &p, int width, int height)
{
    const Matrix m = multiply(expected_projection(width, height), expected_camera());
    double clip[4];
    for (int row = 0; row < 4; ++row)
        clip[row] = m[row] * p.x + m[4 + row] * p.y + m[8 + row] * p.z + m[12 + row];
    // In a 640 by 480 window the origin, which the camera looks at, has x and y of 0 after the
    // division and lands at (320, 240).
    return {(clip[0] / clip[3] + 1) / 2 * width, (clip[1] / clip[3] + 1) / 2 * height};
}

void make_context_current()
{
    // glutInit may run only once in a process, so the outcome is kept: after a failed window,
    // later calls throw again without a retry.
    static const bool made = [] {
        std::string display = shared_server().display();
        int argc = 3;
        char name[] = "harness", option[] = "-display";
        char *argv[] = {name, option, display.data(), nullptr};
        glutInit(&argc, argv);
        glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
        // small, and in a corner where it never covers a viewer's window being read back
        glutInitWindowPosition(4000, 2300);
        glutInitWindowSize(64, 64);
        return glutCreateWindow("harness") > 0;
    }();
    if (!made)
        throw std::runtime_error("no OpenGL context of the tests' own");
}

void make_fresh_context_current()
{
    make_context_current();
    if (glutCreateWindow("harness") <= 0)
        throw std::runtime_error("no fresh OpenGL context");
}

const std::vector<Vector> &teapot_points()
{
    static const std::vector<Vector> points = [] {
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
        glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
        glRenderMode(GL_FEEDBACK);
        glutWireTeapot(1.0);
        // Leaving feedback mode returns how many values were written, negative if the buffer
        // overflowed.
        const GLint used = glRenderMode(GL_RENDER);
        glLoadIdentity();
        if (used <= 0)
            throw std::runtime_error("the teapot gave no feedback");

        std::vector<Vector> out;
        // A line takes seven floats: its token, then x, y, z for each end. Window x is 1 + scale *
        // x, so 1.5 arrives as 1.1875; depth runs from 0 to 1, hence the doubling.
        for (GLint i = 0; i < used;) {
            const auto token = static_cast<GLint>(buffer[i++]);
            if (token != GL_LINE_TOKEN && token != GL_LINE_RESET_TOKEN)
                throw std::runtime_error("the teapot drew something other than lines");
            for (int end = 0; end < 2; ++end, i += 3)
                out.push_back({(buffer[i] - 1) / scale, (buffer[i + 1] - 1) / scale,
                               (2 * buffer[i + 2] - 1) / scale});
        }
        return out;
    }();
    return points;
}
