/* The page's OpenGL: the OpenGL 1 that the viewer, GLU's projection calls and freeglut's wire
 * teapot call, and nothing more, drawn through WebGL 1 in the context that GLUT makes.
 *
 * Each vertex goes to clip space as it arrives, through the two matrices as they stand then, so
 * a matrix call never has to draw what came before it. Strips and loops become line segments,
 * and a frame's segments go to WebGL as one GL_LINES draw: when GLUT shows the frame, or before
 * a call that changes what WebGL draws with (a clear, a capability, the viewport). WebGL clips,
 * divides by w and tests depth as OpenGL does. The lines are white, OpenGL's current colour
 * when nothing sets one; without lighting, normals change nothing.
 *
 * An OpenGL 1 call this lacks is missing at the page's link. WebGL's own names (glLineWidth,
 * glDepthFunc and the like) would link to Emscripten's WebGL and run ahead of the gathered
 * lines, so the build refuses a page that imports any (cmake/web-imports.cmake). A value that
 * is not drawn here (a triangle, a texture matrix) stops the program, saying which. */

#include <GL/gl.h>
#include <emscripten.h>
#include <emscripten/html5_webgl.h>
#include <string.h>

/* WebGL, under the names Emscripten gives it where a program defines OpenGL's own */
void emscripten_glAttachShader(GLuint program, GLuint shader);
void emscripten_glBindAttribLocation(GLuint program, GLuint index, const GLchar *name);
void emscripten_glBindBuffer(GLenum target, GLuint buffer);
void emscripten_glBufferData(GLenum target, GLsizeiptr size, const void *data, GLenum usage);
void emscripten_glClear(GLbitfield mask);
void emscripten_glCompileShader(GLuint shader);
GLuint emscripten_glCreateProgram(void);
GLuint emscripten_glCreateShader(GLenum type);
void emscripten_glDrawArrays(GLenum mode, GLint first, GLsizei count);
void emscripten_glEnable(GLenum cap);
void emscripten_glEnableVertexAttribArray(GLuint index);
void emscripten_glGenBuffers(GLsizei n, GLuint *buffers);
void emscripten_glGetProgramiv(GLuint program, GLenum name, GLint *value);
void emscripten_glLinkProgram(GLuint program);
void emscripten_glShaderSource(GLuint shader, GLsizei count, const GLchar *const *text, const GLint *lengths);
void emscripten_glUseProgram(GLuint program);
void emscripten_glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                      const void *pointer);
void emscripten_glViewport(GLint x, GLint y, GLsizei width, GLsizei height);

void __real_glutSwapBuffers(void);

/* Ends the program with a message, which the page shows in place of the picture. */
EM_JS(void, stop, (const char *why), {
    let text = "";
    for (let c = why; HEAPU8[c]; ++c)
        text += String.fromCharCode(HEAPU8[c]);
    throw new Error(text);
})

/* "the page's OpenGL has no CALL(0xVALUE)" */
static void refuse(const char *call, unsigned value)
{
    char why[96] = "the page's OpenGL has no ";
    size_t length = strlen(why);
    memcpy(why + length, call, strlen(call));
    length += strlen(call);
    memcpy(why + length, "(0x", 3);
    length += 3;
    /* the whole value, in at least four digits, as OpenGL's headers write its names' */
    int shift = 28;
    while (shift > 12 && ((value >> shift) & 0xf) == 0)
        shift -= 4;
    for (; shift >= 0; shift -= 4)
        why[length++] = "0123456789abcdef"[(value >> shift) & 0xf];
    why[length++] = ')';
    why[length] = '\0';
    stop(why);
}

/* OpenGL's two matrices, column by column, in single precision as Mesa keeps them */
enum { MODEL_VIEW, PROJECTION };
static GLfloat matrices[2][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                                  {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
static GLfloat *current = matrices[MODEL_VIEW];
static GLfloat clip[16]; /* projection times model-view, made again after a change */
static int clip_stale = 1;

/* The frame's segments so far, two vertices each, in clip space (x, y, z, w): room for 8,192,
 * more than the teapot's 5,760, so that its frame is one draw; a frame with more draws each
 * roomful as it fills. */
static GLfloat lines[16384 * 4];
static size_t floats;

/* the primitive under way: its mode, its first and last vertices, and how many it has had */
static GLenum primitive;
static int drawing;
static GLfloat first[4], last[4];
static size_t vertices;

/* what WebGL draws with, made at the first call that reaches it */
static GLuint program, buffer;
static int drawn; /* a frame has been drawn, and the program's link is to be checked after it */

static void multiply(GLfloat product[16], const GLfloat a[16], const GLfloat b[16])
{
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            GLfloat sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[column * 4 + k];
            product[column * 4 + row] = sum;
        }
}

static GLuint shader(GLenum type, const char *text)
{
    const GLuint made = emscripten_glCreateShader(type);
    emscripten_glShaderSource(made, 1, &text, NULL);
    emscripten_glCompileShader(made);
    emscripten_glAttachShader(program, made);
    return made;
}

/* A link that failed is found after the first frame, so that the first frame never waits for
 * the link to be checked. A context lost meanwhile says nothing of the link. */
static void check_link(void *unused)
{
    (void)unused;
    GLint linked = 0;
    emscripten_glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked && !emscripten_is_webgl_context_lost(emscripten_webgl_get_current_context()))
        stop("the page's OpenGL could not link its WebGL shaders");
}

static void make(void)
{
    program = emscripten_glCreateProgram();
    shader(GL_VERTEX_SHADER, "attribute vec4 vertex; void main() { gl_Position = vertex; }");
    shader(GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(1.0); }");
    emscripten_glBindAttribLocation(program, 0, "vertex");
    emscripten_glLinkProgram(program);
    emscripten_glUseProgram(program);
    emscripten_glGenBuffers(1, &buffer);
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, buffer);
    emscripten_glEnableVertexAttribArray(0);
    emscripten_glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, NULL);
}

/* Draws the segments gathered so far; WebGL is ready to draw from the first call on. */
static void flush(void)
{
    if (!program)
        make();
    if (floats == 0)
        return;
    emscripten_glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(floats * sizeof *lines), lines, GL_STREAM_DRAW);
    emscripten_glDrawArrays(GL_LINES, 0, (GLsizei)(floats / 4));
    floats = 0;
    if (!drawn) {
        drawn = 1;
        emscripten_async_call(check_link, NULL, 0);
    }
}

static void add(const GLfloat vertex[4])
{
    if (floats == sizeof lines / sizeof *lines)
        flush();
    memcpy(lines + floats, vertex, 4 * sizeof *lines);
    floats += 4;
}

void glMatrixMode(GLenum mode)
{
    if (mode == GL_MODELVIEW)
        current = matrices[MODEL_VIEW];
    else if (mode == GL_PROJECTION)
        current = matrices[PROJECTION];
    else
        refuse("glMatrixMode", mode);
}

void glLoadIdentity(void)
{
    static const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    memcpy(current, identity, sizeof identity);
    clip_stale = 1;
}

void glMultMatrixf(const GLfloat *m)
{
    GLfloat product[16];
    multiply(product, current, m);
    memcpy(current, product, sizeof product);
    clip_stale = 1;
}

void glMultMatrixd(const GLdouble *m)
{
    GLfloat single[16];
    for (int i = 0; i < 16; ++i)
        single[i] = (GLfloat)m[i];
    glMultMatrixf(single);
}

void glTranslated(GLdouble x, GLdouble y, GLdouble z)
{
    const GLfloat by[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, (GLfloat)x, (GLfloat)y, (GLfloat)z, 1};
    glMultMatrixf(by);
}

void glBegin(GLenum mode)
{
    if (drawing || (mode != GL_LINES && mode != GL_LINE_STRIP && mode != GL_LINE_LOOP))
        refuse("glBegin", mode);
    primitive = mode;
    drawing = 1;
    vertices = 0;
    if (clip_stale) {
        multiply(clip, matrices[PROJECTION], matrices[MODEL_VIEW]);
        clip_stale = 0;
    }
}

void glNormal3fv(const GLfloat *normal)
{
    (void)normal;
}

void glVertex3fv(const GLfloat *v)
{
    /* OpenGL ignores one, where the layer would join it to the last primitive's lines */
    if (!drawing)
        stop("the page's OpenGL draws no vertex outside glBegin and glEnd");
    GLfloat vertex[4];
    for (int row = 0; row < 4; ++row)
        vertex[row] = clip[row] * v[0] + clip[4 + row] * v[1] + clip[8 + row] * v[2] + clip[12 + row];
    if (primitive == GL_LINES || vertices > 0)
        add(primitive == GL_LINES ? vertex : last);
    if (primitive != GL_LINES && vertices > 0)
        add(vertex);
    if (vertices == 0)
        memcpy(first, vertex, sizeof vertex);
    memcpy(last, vertex, sizeof vertex);
    ++vertices;
}

void glEnd(void)
{
    if (!drawing)
        refuse("glEnd", 0);
    drawing = 0;
    if (primitive == GL_LINES && vertices % 2 == 1)
        floats -= 4; /* a vertex without its pair draws nothing */
    else if (primitive == GL_LINE_LOOP && vertices > 1) {
        add(last);
        add(first);
    }
}

void glClear(GLbitfield mask)
{
    flush();
    emscripten_glClear(mask);
}

/* The one capability the program turns on. WebGL has a few more, which no program here uses and
 * nothing shows drawn right; OpenGL 1's others (lighting, texturing and the like) are not drawn
 * here at all. */
void glEnable(GLenum cap)
{
    if (cap != GL_DEPTH_TEST)
        refuse("glEnable", cap);
    flush();
    emscripten_glEnable(cap);
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    flush();
    emscripten_glViewport(x, y, width, height);
}

/* the page shows the frame when the task that drew it ends: its lines go out first */
void __wrap_glutSwapBuffers(void)
{
    flush();
    __real_glutSwapBuffers();
}
