// GPU stages of the direct methods, written once for both precisions (the
// precision prelude gives the shaders their types; the records their uniform
// setters).
#include "direct_stages.h"

#include <math.h>

#include "glsl.h"
#include "logging.h"
#include "points.h"

// Zeroing the name lets a second call do nothing, and makes the next direct_init_do or
// direct_step_start build the program again, since both test for 0.
static void delete_program(GLuint *program)
{
    if (*program)
    {
        glDeleteProgram(*program);
        GL_CHECK();
        *program = 0;
    }
}

// OpenGL answers -1, without an error, for a name that the linked program does not use, so a
// caller that must know tests for a negative location.
static GLint location(GLuint program, const char *name)
{
    GLint l = glGetUniformLocation(program, name);
    GL_CHECK();
    return l;
}

// Builds a program over the point state; `names` holds its name in single and
// in double precision. A program with a `seeds` sampler reads unit 2.
static GLuint build(enum precision_t p, const char *const names[2], const GLchar *frag)
{
    GLuint program = compile_program_real(names[p], p, points_vert, frag);
    points_samplers(program);
    GLint seeds = location(program, "seeds");
    if (seeds >= 0)
    {
        // glUniform1i acts on the program in use, so this one is made current first. The value
        // stays with the program object, so setting it once at build time is enough.
        glUseProgram(program);
        GL_CHECK();
        glUniform1i(seeds, 2);
        GL_CHECK();
        glUseProgram(0);
        GL_CHECK();
    }
    return program;
}

// Both name tables are indexed by enum precision_t, single first; a new precision needs an entry
// in each.
static const char *const init_names[2] = {"fp32_init", "fp64_init"};
static const char *const step_names[2] = {"fp32_step", "fp64_step"};

// Makes no GL call. The uniform locations are left unset because nothing reads them before the
// build fills them in.
void direct_init_begin(struct direct_init *s, enum precision_t p)
{
    s->precision = p;
    s->program = 0;
}

void direct_step_begin(struct direct_step *s, enum precision_t p)
{
    s->precision = p;
    s->program = 0;
}

void direct_init_end(struct direct_init *s)
{
    delete_program(&s->program);
}

void direct_step_end(struct direct_step *s)
{
    delete_program(&s->program);
}

// Uploads the view: radius and centre rounded to the stage's precision.
static void set_view(enum precision_t p, GLint radius_location, GLint center_location,
                     const mpfr_t centerx, const mpfr_t centery, const mpfr_t radius)
{
    // The caller has the program in use already. The arbitrary-precision values pass through a
    // double in both precisions.
    uniform_real(p, radius_location, mpfr_get_d(radius, MPFR_RNDN));
    uniform_complex(p, center_location, mpfr_get_d(centerx, MPFR_RNDN),
                    mpfr_get_d(centery, MPFR_RNDN));
}

void direct_init_do(struct direct_init *s, struct points *points, GLuint *active_count,
                    int width, int height, const mpfr_t centerx, const mpfr_t centery,
                    const mpfr_t radius)
{
    if (!s->program)
    {
        s->program = build(s->precision, init_names, direct_init_frag);
        s->radius = location(s->program, "radius");
        s->center = location(s->program, "center");
    }
    *active_count = (GLuint)((int64_t)width * height);
    points_cover_all(points);
    // A new pass counts its steps from 0 in state set 0; direct_step_do hands this count to the
    // shader as stepno.
    points->step = 0;
    points->current = 0;
    glUseProgram(s->program);
    GL_CHECK();
    set_view(s->precision, s->radius, s->center, centerx, centery, radius);
    // Each state set gets its own draw, so whichever set a later step reads first holds seeded
    // points and nothing from the pass before.
    for (int k = 0; k < points->sets; ++k)
    {
        points_bind_seed(points, k);
        points_draw(points);
    }
    glUseProgram(0);
    GL_CHECK();
    log_message(LOG_DEBUG, "points init: %d\n", (int)*active_count);
}

// Runs once per pass, before the first direct_step_do, which uses the program without building it.
// What is set here stays in the program object, so the steps send only the two values that change.
void direct_step_start(struct direct_step *s, double escaperadius2, int height, double eps2,
                       const mpfr_t centerx, const mpfr_t centery, const mpfr_t radius)
{
    if (!s->program)
    {
        s->program = build(s->precision, step_names, direct_step_frag);
        s->radius = location(s->program, "radius");
        s->center = location(s->program, "center");
        s->er2 = location(s->program, "er2");
        s->eps2 = location(s->program, "eps2");
        s->loger2 = location(s->program, "loger2");
        s->pxs = location(s->program, "pxs");
        s->iters = location(s->program, "iters");
        s->step = location(s->program, "stepno");
    }
    glUseProgram(s->program);
    GL_CHECK();
    set_view(s->precision, s->radius, s->center, centerx, centery, radius);
    uniform_real(s->precision, s->er2, escaperadius2);
    uniform_real(s->precision, s->eps2, eps2);
    uniform_real(s->precision, s->loger2, log(escaperadius2));
    if (s->pxs >= 0)
    {
        // The image is 2 x radius high, so 1080 rows at radius 1.5 give 1080 / 3 = 360 pixels per
        // unit.
        uniform_real(s->precision, s->pxs, (double)height / (2.0 * mpfr_get_d(radius, MPFR_RNDN)));
    }
    glUseProgram(0);
    GL_CHECK();
}

void direct_step_do(struct direct_step *s, struct points *points, int iters, int first,
                    int count)
{
    points_bind_step(points);
    glUseProgram(s->program);
    GL_CHECK();
    glUniform1i(s->iters, iters);
    GL_CHECK();
    // The step number is read here but not advanced. stepno is set through the unsigned call,
    // which OpenGL accepts only for an unsigned uniform.
    glUniform1ui(s->step, points->step);
    GL_CHECK();
    points_draw_range(points, first, count);
    glUseProgram(0);
    GL_CHECK();
    log_message(LOG_DEBUG, "points step: %d iterations, rectangles %d to %d of %d\n", iters,
                first, first + count - 1, points_rects(points));
}
