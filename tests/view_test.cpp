// reshape() and display() called directly, in a real OpenGL context on the tests' own server,
// for sizes a window system never sends (no height, no width) as well as ordinary ones.

#include <gtest/gtest.h>

#include "expected_view.h"
#include "glut_context.h"
#include "view.h"

#include <GL/freeglut.h>
#include <dlfcn.h>
#include <glm/ext/matrix_clip_space.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/trigonometric.hpp>

#include <array>
#include <cmath>
#include <vector>
#include <sstream>

using namespace harness;

// What reshape() hands GLU. This definition in the test program comes before GLU's own, so
// reshape() calls it; it keeps the arguments and then calls GLU's.
std::vector<std::array<double, 4>> perspective_calls;

extern "C" void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble near, GLdouble far)
{
    using Perspective = void (*)(GLdouble, GLdouble, GLdouble, GLdouble);
    static const auto glu = reinterpret_cast<Perspective>(dlsym(RTLD_NEXT, "gluPerspective"));
    perspective_calls.push_back({fovy, aspect, near, far});
    glu(fovy, aspect, near, far);
}

namespace {

Matrix read_matrix(GLenum which)
{
    Matrix m;
    glGetDoublev(which, glm::value_ptr(m));
    return m;
}

// Mesa keeps matrices in single precision: compare with a tolerance relative to the entry.
::testing::AssertionResult matrices_match(const Matrix &seen_matrix, const Matrix &expected_matrix)
{
    // entry i of OpenGL's column-major order
    const auto seen = [&](int i) { return seen_matrix[i / 4][i % 4]; };
    const auto expected = [&](int i) { return expected_matrix[i / 4][i % 4]; };
    for (int i = 0; i < 16; ++i)
        if (std::abs(seen(i) - expected(i)) > 1e-6 * std::max(1.0, std::abs(expected(i)))) {
            std::ostringstream text;
            text << "entry " << i << " (row " << i % 4 << ", column " << i / 4 << ") is " << seen(i) << ", expected "
                 << expected(i) << "\nseen:    ";
            for (int j = 0; j < 16; ++j)
                text << seen(j) << ' ';
            text << "\nexpected:";
            for (int j = 0; j < 16; ++j)
                text << ' ' << expected(j);
            return ::testing::AssertionFailure() << text.str();
        }
    return ::testing::AssertionSuccess();
}

struct ReshapeCase {
    int width, height;
    int viewport_height; // after the zero-height rule
    double aspect;       // what GLU is handed to build the projection from
};

void PrintTo(const ReshapeCase &c, std::ostream *out)
{
    *out << c.width << "x" << c.height;
}

class Reshape : public ::testing::TestWithParam<ReshapeCase> {
protected:
    void SetUp() override { make_context_current(); }
};

TEST_P(Reshape, FitsViewportAndProjectionToTheWindow)
{
    const ReshapeCase c = GetParam();
    // A model-view matrix that reshape() must leave alone.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(1, 2, 3);
    const Matrix model_view = read_matrix(GL_MODELVIEW_MATRIX);

    perspective_calls.clear();
    reshape(c.width, c.height);

    // The aspect is the quotient of the two sizes in double precision, exactly.
    ASSERT_EQ(perspective_calls.size(), 1U);
    EXPECT_EQ(perspective_calls[0], (std::array<double, 4>{45.0, c.aspect, 0.1, 100.0}));

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], c.width);
    EXPECT_EQ(viewport[3], c.viewport_height);

    // GLU's gluPerspective returns without touching the matrix when the aspect is 0, so a
    // window with no width keeps the identity that reshape() loaded before it.
    const Matrix expected = c.aspect == 0 ? Matrix(1.0) : glm::perspective(glm::radians(45.0), c.aspect, 0.1, 100.0);
    EXPECT_TRUE(matrices_match(read_matrix(GL_PROJECTION_MATRIX), expected));

    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW) << "display() loads its camera into the current matrix";
    EXPECT_TRUE(matrices_match(read_matrix(GL_MODELVIEW_MATRIX), model_view));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Sizes, Reshape,
                         ::testing::Values(ReshapeCase{640, 480, 480, 640.0 / 480},
                                           ReshapeCase{800, 600, 600, 800.0 / 600}, ReshapeCase{800, 400, 400, 2.0},
                                           ReshapeCase{640, 0, 1, 640.0}, ReshapeCase{0, 480, 480, 0.0},
                                           ReshapeCase{1, 1, 1, 1.0}, ReshapeCase{1, 1500, 1500, 1.0 / 1500},
                                           ReshapeCase{2000, 1, 1, 2000.0}),
                         ::testing::PrintToStringParamName());

TEST(ReshapeInARow, LeavesExactlyOneProjection)
{
    make_context_current();
    glMatrixMode(GL_PROJECTION); // whatever was current before, as after some other code
    reshape(800, 600);
    reshape(300, 700);
    reshape(640, 480);
    EXPECT_TRUE(matrices_match(read_matrix(GL_PROJECTION_MATRIX), expected_projection(640, 480)));
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
}

TEST(Display, PlacesTheCameraAndLeavesTheProjection)
{
    make_context_current();
    reshape(800, 400);
    // Twice: each frame starts its camera from the identity, not from the last frame's.
    display();
    display();
    EXPECT_TRUE(matrices_match(read_matrix(GL_MODELVIEW_MATRIX), expected_camera()));
    EXPECT_TRUE(matrices_match(read_matrix(GL_PROJECTION_MATRIX), expected_projection(800, 400)));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Display, BeforeAnyReshapeDrawsIntoTheModelView)
{
    // A new context starts in model-view mode with identity matrices.
    make_fresh_context_current();
    display();
    EXPECT_TRUE(matrices_match(read_matrix(GL_MODELVIEW_MATRIX), expected_camera()));
    EXPECT_TRUE(matrices_match(read_matrix(GL_PROJECTION_MATRIX), Matrix(1.0)));
}

} // namespace
