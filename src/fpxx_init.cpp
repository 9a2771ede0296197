// Seeding stage of the perturbation method: chooses the pixels of a pass,
// marks them not escaped in the result texture and writes their starting
// point state from the series approximation, all in the fragment stage.
#include "fpxx_init.h"

#include "fpxx_approx.h"
#include "glsl.h"
#include "logging.h"
#include "points.h"
#include "shader.h"

// Manages two point-drawing programs, one for the marks and one for the state. Begin only zeroes
// the handles, and the first seeding call compiles both programs, so a GL context is needed by
// then. Each seeding call widens coverage to the whole image, draws the marks, draws the state
// into each texture set, and finally narrows coverage to the live points, whose number it returns.
void fpxx_init_begin(struct fpxx_init *s)
{
    s->program = 0;
    s->mark = 0;
}

// Zeroed handles make a second call do nothing and let a later seeding call build the programs
// again.
void fpxx_init_end(struct fpxx_init *s)
{
    if (s->program)
    {
        glDeleteProgram(s->program);
        GL_CHECK();
        s->program = 0;
    }
    if (s->mark)
    {
        glDeleteProgram(s->mark);
        GL_CHECK();
        s->mark = 0;
    }
}

// A name the linked program doesn't use gives -1, which glUniform calls silently ignore.
static GLint location(GLuint program, const char *name)
{
    GLint l = glGetUniformLocation(program, name);
    GL_CHECK();
    return l;
}

// glUniform acts on the program in use, hence the bind around it. The value stays with the
// program, so setting it once at build time is enough.
static void seeds_on_unit_2(GLuint program)
{
    glUseProgram(program);
    GL_CHECK();
    glUniform1i(location(program, "seeds"), 2);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
}

static void build(struct fpxx_init *s)
{
    s->program = compile_program_real("fpxx_init", precision_double, points_vert, fpxx_init_frag);
    s->radius = location(s->program, "radius");
    s->center = location(s->program, "center");
    s->pass = location(s->program, "pass");
    s->interior_view = location(s->program, "interior_view");
    s->iters = location(s->program, "iters");
    s->scaled = location(s->program, "scaled");
    s->abcuvw = location(s->program, "abcuvw");
    s->exponents = location(s->program, "exponents");
    s->dexp = location(s->program, "dexp");
    seeds_on_unit_2(s->program);
    s->mark = compile_program_real("fpxx_mark", precision_double, points_vert, fpxx_mark_frag);
    s->mark_pass = location(s->mark, "pass");
    seeds_on_unit_2(s->mark);
}

void fpxx_init_do(struct fpxx_init *s, struct points *points, const struct fpxx_approx *approx,
                  GLuint *active_count, GLuint fbo, int pass, bool interior_view, int width, int height,
                  const mpfr_t centerx, const mpfr_t centery, const mpfr_t radius,
                  const mpfr_t refx, const mpfr_t refy)
{
    // Both programs are built together, so testing this one handle also covers the mark program.
    if (!s->program)
    {
        build(s);
    }
    mpfr_t dx, dy;
    // The subtraction runs at the reference's precision and only its result becomes a double. With
    // a centre 1e-30 away from a reference at -1.75, both would round to the same double and the
    // offset would be lost.
    mpfr_init2(dx, mpfr_get_prec(refx));
    mpfr_init2(dy, mpfr_get_prec(refx));
    mpfr_sub(dx, centerx, refx, MPFR_RNDN);
    mpfr_sub(dy, centery, refy, MPFR_RNDN);
    log_message(LOG_DEBUG, "init dx: %Re\n", dx);
    log_message(LOG_DEBUG, "init dy: %Re\n", dy);
    // Coverage must be full before either draw, because pixels outside the pass need their state
    // written too.
    points_cover_all(points);
    points->step = 0;
    points->current = 0;
    // the marks first, into the result texture
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GL_CHECK();
    glViewport(0, 0, width, height);
    GL_CHECK();
    glUseProgram(s->mark);
    GL_CHECK();
    glUniform1i(s->mark_pass, pass);
    GL_CHECK();
    points_draw(points);
    // then the state of every pixel, in every set
    glUseProgram(s->program);
    GL_CHECK();
    glUniform1i(s->pass, pass);
    GL_CHECK();
    glUniform1i(s->interior_view, interior_view ? 1 : 0);
    GL_CHECK();
    glUniform1d(s->radius, mpfr_get_d(radius, MPFR_RNDN));
    GL_CHECK();
    glUniform2d(s->center, mpfr_get_d(dx, MPFR_RNDN), mpfr_get_d(dy, MPFR_RNDN));
    GL_CHECK();
    glUniform1i(s->iters, approx->iters);
    GL_CHECK();
    glUniform1i(s->scaled, approx->scaled ? 1 : 0);
    GL_CHECK();
    // Reads six pairs, twelve doubles in a row, starting at the first coefficient.
    glUniform2dv(s->abcuvw, 6, &approx->values[0][0]);
    GL_CHECK();
    glUniform1iv(s->exponents, 6, approx->exponents);
    GL_CHECK();
    glUniform1i(s->dexp, approx->dexp);
    GL_CHECK();
    for (int k = 0; k < points->sets; ++k)
    {
        points_bind_seed(points, k);
        points_draw(points);
    }
    glUseProgram(0);
    GL_CHECK();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GL_CHECK();
    // This full pixel count only feeds the log. The returned count is taken after the draws, since
    // it depends on the state they wrote.
    GLuint before = (GLuint)width * (GLuint)height;
    *active_count = (GLuint)points_cover_live(points, NULL);
    log_message(LOG_DEBUG, "init active_count: %d -> %d\n", (int)before, (int)*active_count);
    mpfr_clear(dx);
    mpfr_clear(dy);
}
