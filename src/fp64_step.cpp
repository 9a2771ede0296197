// Iteration stage of the double-precision method: advances every live point
// by one chunk of FP64_STEP_ITERS iterations on the GPU.
#include "fp64_step.h"

#include <math.h>

#include "glsl.h"
#include "logging.h"
#include "shader.h"
#include "utility.h"

// Runs double-precision points through the iteration program and captures the results by transform
// feedback. Start fixes the thresholds and the source buffer for a pass, and do then needs only
// the target, the query and the count. The record description is kept apart from start so that the
// two escape partition stages can apply it to their own vertex arrays, which keeps all three
// readers on one layout.
const GLchar *const fp64_step_varyings[2] = {"cne", "zdz"};

void fp64_step_begin(struct fp64_step *s)
{
    // The defines set the periodicity types to double and dvec2, and the 2 must equal the length
    // of the varyings array.
    s->program = compile_step_program("fp64_step",
                                      "#define PERIODICITY_REAL double\n"
                                      "#define PERIODICITY_COMPLEX dvec2\n",
                                      fp64_step_vert, 2,
                                      const_cast<const GLchar **>(fp64_step_varyings));
    s->er2 = glGetUniformLocation(s->program, "er2");
    GL_CHECK();
    s->eps2 = glGetUniformLocation(s->program, "eps2");
    GL_CHECK();
    s->cne0 = glGetAttribLocation(s->program, "cne0");
    GL_CHECK();
    s->zdz0 = glGetAttribLocation(s->program, "zdz0");
    GL_CHECK();
    glGenVertexArrays(1, &s->vao);
    GL_CHECK();
}

void fp64_step_end(struct fp64_step *s)
{
    if (s->program)
    {
        glDeleteProgram(s->program);
        GL_CHECK();
        s->program = 0;
    }
    if (s->vao)
    {
        glDeleteVertexArrays(1, &s->vao);
        GL_CHECK();
        s->vao = 0;
    }
}

void fp64_step_describe_record(GLuint vbo, GLint cne0, GLint zdz0)
{
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    GL_CHECK();
    glEnableVertexAttribArray(cne0);
    GL_CHECK();
    glEnableVertexAttribArray(zdz0);
    GL_CHECK();
    // Eight doubles make 64 bytes with DE, six make 48 without; the second attribute starts at
    // byte 32.
    GLsizei stride = (DE ? 8 : 6) * sizeof(GLdouble);
    // The L variant hands the shader real doubles; the plain pointer call would convert them to
    // floats.
    glVertexAttribLPointer(cne0, 4, GL_DOUBLE, stride, (const GLvoid *)0);
    GL_CHECK();
    glVertexAttribLPointer(zdz0, DE ? 4 : 2, GL_DOUBLE, stride,
                           (const GLvoid *)(4 * sizeof(GLdouble)));
    GL_CHECK();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    GL_CHECK();
}

void fp64_step_start(struct fp64_step *s, GLuint vbo, double escaperadius2, double spacing)
{
    glUseProgram(s->program);
    GL_CHECK();
    glUniform1d(s->er2, escaperadius2);
    GL_CHECK();
    // Squared and uploaded in double: a threshold of 2^-44, for instance, would give 2^-88, about
    // 3.2e-27.
    glUniform1d(s->eps2, pow(periodicity_threshold(spacing, 0x1p-44), 2));
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
    glBindVertexArray(s->vao);
    GL_CHECK();
    fp64_step_describe_record(vbo, s->cne0, s->zdz0);
    glBindVertexArray(0);
    GL_CHECK();
    log_message(LOG_DEBUG, "VBO step: %d -> ?\n", (int)vbo);
}

void fp64_step_do(struct fp64_step *s, GLuint *active_count, GLuint vbo, GLuint query)
{
    glBindVertexArray(s->vao);
    GL_CHECK();
    glUseProgram(s->program);
    GL_CHECK();
    glEnable(GL_RASTERIZER_DISCARD);
    GL_CHECK();
    // The old count is read before the call, so the same variable can receive the new one.
    feedback_points(vbo, query, *active_count, active_count);
    glDisable(GL_RASTERIZER_DISCARD);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
    glBindVertexArray(0);
    GL_CHECK();
    log_message(LOG_DEBUG, "VBO step: ? -> %d\n", (int)vbo);
}
