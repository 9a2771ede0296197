// Escape partition, second half, double precision: draws the escaped points of
// a chunk into the result texture, one pixel each.
#include "fp64_escaped.h"

#include <math.h>

#include "fp64_step.h"
#include "glsl.h"
#include "logging.h"
#include "shader.h"

// Draws point records as pixels through a vertex, geometry and fragment program, and counts what
// gets through. Start loads the uniforms that depend on the view and ties the vertex array to the
// source buffer, so do has only to bind both and draw. Start unbinds the framebuffer when it
// finishes, which is why the caller must bind it again before do.
void fp64_escaped_begin(struct fp64_escaped *s)
{
    s->program =
        compile_program("fp64_escaped", fp64_escaped_vert, fp64_escaped_geom, fp64_escaped_frag);
    s->center = glGetUniformLocation(s->program, "center");
    GL_CHECK();
    s->radius = glGetUniformLocation(s->program, "radius");
    GL_CHECK();
    s->aspect = glGetUniformLocation(s->program, "aspect");
    GL_CHECK();
    s->loger2 = glGetUniformLocation(s->program, "loger2");
    GL_CHECK();
    s->pxs = glGetUniformLocation(s->program, "pxs");
    GL_CHECK();
    s->cne0 = glGetAttribLocation(s->program, "cne0");
    GL_CHECK();
    s->zdz0 = glGetAttribLocation(s->program, "zdz0");
    GL_CHECK();
    glGenVertexArrays(1, &s->vao);
    GL_CHECK();
}

void fp64_escaped_end(struct fp64_escaped *s)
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

void fp64_escaped_start(struct fp64_escaped *s, GLuint tex, GLuint fbo, GLuint vbo,
                        double escaperadius2, int width, int height, const mpfr_t centerx0,
                        const mpfr_t centery0, const mpfr_t radius0)
{
    // The view is rounded to the nearest double here, so the shader sees no more than 53 bits of
    // the centre and radius.
    double centerx = mpfr_get_d(centerx0, MPFR_RNDN);
    double centery = mpfr_get_d(centery0, MPFR_RNDN);
    double radius = mpfr_get_d(radius0, MPFR_RNDN);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GL_CHECK();
    // Attaches to whichever framebuffer is bound, so the bind above has to come first.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    GL_CHECK();
    GLenum buffers[1] = {GL_COLOR_ATTACHMENT0};
    glDrawBuffers(1, buffers);
    GL_CHECK();
    glUseProgram(s->program);
    GL_CHECK();
    // The logarithm is taken once on the CPU in double precision; the built-in log of GLSL has no
    // double version.
    glUniform1d(s->loger2, log(escaperadius2));
    GL_CHECK();
    glUniform2d(s->center, centerx, centery);
    GL_CHECK();
    glUniform1d(s->radius, radius);
    GL_CHECK();
    // Height over width: 1920 x 1080 gives 0.5625. The casts keep the division from truncating as
    // integers.
    glUniform1d(s->aspect, (1.0 / ((double)width / (double)height)));
    GL_CHECK();
    // Pixels per unit of the plane, as the view is 2 * radius high: height 1080 and radius 2 give
    // 270.
    glUniform1d(s->pxs, ((double)height / (2.0 * radius)));
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
    glBindVertexArray(s->vao);
    GL_CHECK();
    fp64_step_describe_record(vbo, s->cne0, s->zdz0);
    glBindVertexArray(0);
    GL_CHECK();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GL_CHECK();
    log_message(LOG_DEBUG, "VBO escaped: %d -> ?\n", (int)vbo);
}

void fp64_escaped_do(struct fp64_escaped *s, GLuint active_count, GLuint query, GLuint *escaped)
{
    glUseProgram(s->program);
    GL_CHECK();
    glBindVertexArray(s->vao);
    GL_CHECK();
    // Unlike the capturing stages, this one needs rasterizer discard to be off, or no pixel would
    // be written.
    draw_points_counted(query, active_count, escaped);
    glBindVertexArray(0);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
    log_message(LOG_DEBUG, "VBO escaped: ? -> frag\n");
}
