// Iteration stage of the single-precision method: advances every live point
// by one chunk of FP32_STEP_ITERS iterations on the GPU.
#include "fp32_step.h"

#include <math.h>

#include "glsl.h"
#include "logging.h"
#include "shader.h"
#include "utility.h"

// Runs points through the iteration program and captures the results by transform feedback. Begin
// comes first, then start once per pass to fix both thresholds and the source buffer, then do per
// chunk, and end last. The vertex array remembers the source buffer, so do is given just the
// target. The point count goes in and comes back through one pointer, so the caller's old count is
// overwritten.
const GLchar *const fp32_step_varyings[2] = {"cne", "zdz"};

void fp32_step_begin(struct fp32_step *s)
{
    s->program = compile_step_program("fp32_step",
                                      "#define PERIODICITY_REAL float\n"
                                      "#define PERIODICITY_COMPLEX vec2\n",
                                      fp32_step_vert, 2,
                                      const_cast<const GLchar **>(fp32_step_varyings));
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

void fp32_step_end(struct fp32_step *s)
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

void fp32_step_describe_record(GLuint vbo, GLint cne0, GLint zdz0)
{
    // Must be bound before the pointer calls below, because each of them records the buffer bound
    // at that moment into the current vertex array.
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    GL_CHECK();
    glEnableVertexAttribArray(cne0);
    GL_CHECK();
    glEnableVertexAttribArray(zdz0);
    GL_CHECK();
    GLsizei stride = (DE ? 8 : 6) * sizeof(GLfloat);
    glVertexAttribPointer(cne0, 4, GL_FLOAT, GL_FALSE, stride, (const GLvoid *)0);
    GL_CHECK();
    // The second attribute starts 16 bytes in, right after the four floats of the first, and has
    // two more floats with DE.
    glVertexAttribPointer(zdz0, DE ? 4 : 2, GL_FLOAT, GL_FALSE, stride,
                          (const GLvoid *)(4 * sizeof(GLfloat)));
    GL_CHECK();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    GL_CHECK();
}

void fp32_step_start(struct fp32_step *s, GLuint vbo, double escaperadius2, double spacing)
{
    glUseProgram(s->program);
    GL_CHECK();
    glUniform1f(s->er2, (float)escaperadius2);
    GL_CHECK();
    // Squared in double and narrowed to float last; a threshold of 2^-18, for instance, would give
    // 2^-36, about 1.5e-11.
    glUniform1f(s->eps2, (float)pow(periodicity_threshold(spacing, 0x1p-18), 2));
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
    glBindVertexArray(s->vao);
    GL_CHECK();
    fp32_step_describe_record(vbo, s->cne0, s->zdz0);
    glBindVertexArray(0);
    GL_CHECK();
    log_message(LOG_DEBUG, "VBO step: %d -> ?\n", (int)vbo);
}

void fp32_step_do(struct fp32_step *s, GLuint *active_count, GLuint vbo, GLuint query)
{
    glBindVertexArray(s->vao);
    GL_CHECK();
    glUseProgram(s->program);
    GL_CHECK();
    // Points are only captured, not drawn. This is context-wide state, so it has to be switched
    // off again below or later draws and clears would be dropped.
    glEnable(GL_RASTERIZER_DISCARD);
    GL_CHECK();
    feedback_points(vbo, query, *active_count, active_count);
    glDisable(GL_RASTERIZER_DISCARD);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
    glBindVertexArray(0);
    GL_CHECK();
    log_message(LOG_DEBUG, "VBO step: ? -> %d\n", (int)vbo);
}
