// Escape partition, second half, perturbation method: draws the escaped
// points of a chunk into the result texture with their glitch counts.
#include "fpxx_escaped.h"

#include <math.h>

#include "fpxx_step.h"
#include "glsl.h"
#include "logging.h"
#include "shader.h"

// Draws points from a vertex buffer into a texture through one shader program and counts them.
// Begin builds the program and looks up its inputs, start stores the view's uniforms in the
// program and the buffer's layout in the vertex array, and do binds just these two to draw. Start
// must therefore run again whenever the view, the reference or the buffer changes.
void fpxx_escaped_begin(struct fpxx_escaped *s)
{
    s->program =
        compile_program("fpxx_escaped", fpxx_escaped_vert, fpxx_escaped_geom, fpxx_escaped_frag);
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
    s->err0 = glGetAttribLocation(s->program, "err0");
    GL_CHECK();
    glGenVertexArrays(1, &s->vao);
    GL_CHECK();
}

// Zeroing each name after its deletion makes a second call do nothing.
void fpxx_escaped_end(struct fpxx_escaped *s)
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

void fpxx_escaped_start(struct fpxx_escaped *s, GLuint tex, GLuint fbo, GLuint vbo,
                        double escaperadius2, int width, int height, const mpfr_t centerx0,
                        const mpfr_t centery0, const mpfr_t radius0, const mpfr_t refx,
                        const mpfr_t refy)
{
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GL_CHECK();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    GL_CHECK();
    GLenum buffers[1] = {GL_COLOR_ATTACHMENT0};
    glDrawBuffers(1, buffers);
    GL_CHECK();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GL_CHECK();
    // glUniform calls write to the program in use, so it has to be bound before the values below
    // are set.
    glUseProgram(s->program);
    GL_CHECK();
    // The subtraction runs in MPFR and only the difference is rounded to double: a centre of 0.5 +
    // 1e-30 and a reference of 0.5 give 1e-30, where doubles would give 0.
    mpfr_t dx, dy;
    mpfr_init2(dx, mpfr_get_prec(refx));
    mpfr_init2(dy, mpfr_get_prec(refx));
    mpfr_sub(dx, centerx0, refx, MPFR_RNDN);
    mpfr_sub(dy, centery0, refy, MPFR_RNDN);
    log_message(LOG_DEBUG, "escaped dx: %Re\n", dx);
    log_message(LOG_DEBUG, "escaped dy: %Re\n", dy);
    double r = mpfr_get_d(radius0, MPFR_RNDN);
    glUniform2d(s->center, mpfr_get_d(dx, MPFR_RNDN), mpfr_get_d(dy, MPFR_RNDN));
    GL_CHECK();
    glUniform1d(s->radius, r);
    GL_CHECK();
    // The casts avoid integer division: 720 by 1280 gives 0.5625, not 0.
    glUniform1d(s->aspect, (double)height / (double)width);
    GL_CHECK();
    glUniform1d(s->loger2, log(escaperadius2));
    GL_CHECK();
    // Pixels per unit of the plane, for a view 2r high: height 1080 and r 0.25 give 2160.
    glUniform1d(s->pxs, (double)height / (2.0 * r));
    GL_CHECK();
    mpfr_clear(dx);
    mpfr_clear(dy);
    glUseProgram(0);
    GL_CHECK();
    glBindVertexArray(s->vao);
    GL_CHECK();
    fpxx_step_describe_record(vbo, s->cne0, s->zdz0, s->err0);
    glBindVertexArray(0);
    GL_CHECK();
    log_message(LOG_DEBUG, "VBO escaped: %d -> ?\n", (int)vbo);
}

// Start leaves framebuffer 0 bound and this body binds none, so the caller selects the target
// first.
void fpxx_escaped_do(struct fpxx_escaped *s, GLuint active_count, GLuint query, GLuint *escaped)
{
    glUseProgram(s->program);
    GL_CHECK();
    glBindVertexArray(s->vao);
    GL_CHECK();
    draw_points_counted(query, active_count, escaped);
    log_message(LOG_DEBUG, "escaped active_count: %d\n", (int)active_count);
    glBindVertexArray(0);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
    log_message(LOG_DEBUG, "VBO escaped: ? -> frag\n");
}
