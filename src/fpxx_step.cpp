// Iteration stage of the perturbation method: the reference orbit in MPFR,
// kept whole in a growing integer texture, and the perturbed iteration of
// every live point in the fragment stage.
#include "fpxx_step.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "allocation.h"
#include "glsl.h"
#include "logging.h"
#include "points.h"
#include "shader.h"
#include "stopwatch.h"

static const int chunk = 256;        // FPXX_STEP_ITERS
static const int orbit_width = 2048; // ORBIT_WIDTH: texels a row
// Binding point of the uniform block with the orbit's last chunk.
static const GLuint chunk_binding = 0;

// Texels one reference iteration takes: Z, and dZ with DE.
static int texels_per_iteration(void)
{
    return DE ? 2 : 1;
}

void fpxx_step_begin(struct fpxx_step *s)
{
    s->program = 0;
    glGenTextures(1, &s->orbit_tex);
    GL_CHECK();
    glActiveTexture(GL_TEXTURE3);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, s->orbit_tex);
    GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    GL_CHECK();
    // a chunk of 16-byte texels, as the block lays out its dvec4 (or dvec2)
    // array: room for Z and dZ, whatever the distance estimates are when the
    // step runs
    glGenBuffers(1, &s->chunk_buffer);
    GL_CHECK();
    glBindBuffer(GL_UNIFORM_BUFFER, s->chunk_buffer);
    GL_CHECK();
    glBufferData(GL_UNIFORM_BUFFER, (GLsizeiptr)chunk * 2 * 16, NULL, GL_DYNAMIC_DRAW);
    GL_CHECK();
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    GL_CHECK();
    s->orbit_rows = 0;
    s->orbit = NULL;
    s->orbit_length = 0;
    s->orbit_capacity = 0;
    mpfr_inits2(53, s->cx, s->cy, s->zx, s->zy, s->dzx, s->dzy, s->t1, s->t2, s->t3, s->t4,
                (mpfr_ptr)0);
    s->numbers = true;
}

void fpxx_step_end(struct fpxx_step *s)
{
    if (s->program)
    {
        glDeleteProgram(s->program);
        GL_CHECK();
        s->program = 0;
    }
    if (s->orbit_tex)
    {
        glDeleteTextures(1, &s->orbit_tex);
        GL_CHECK();
        s->orbit_tex = 0;
    }
    if (s->chunk_buffer)
    {
        glDeleteBuffers(1, &s->chunk_buffer);
        GL_CHECK();
        s->chunk_buffer = 0;
    }
    free(s->orbit);
    s->orbit = NULL;
    s->orbit_capacity = 0;
    s->orbit_length = 0;
    if (s->numbers)
    {
        mpfr_clears(s->cx, s->cy, s->zx, s->zy, s->dzx, s->dzy, s->t1, s->t2, s->t3, s->t4,
                    (mpfr_ptr)0);
        s->numbers = false;
    }
}

static GLint location(GLuint program, const char *name)
{
    GLint l = glGetUniformLocation(program, name);
    GL_CHECK();
    return l;
}

static void build(struct fpxx_step *s)
{
    s->program = compile_program_real("fpxx_step", precision_double, points_vert, fpxx_step_frag);
    points_samplers(s->program);
    s->er2 = location(s->program, "er2");
    s->loger2 = location(s->program, "loger2");
    s->pxs = location(s->program, "pxs");
    s->radius = location(s->program, "radius");
    s->center = location(s->program, "center");
    s->escaped = location(s->program, "escaped");
    s->ref_end = location(s->program, "ref_end");
    s->iters = location(s->program, "iters");
    s->step = location(s->program, "stepno");
    s->period = location(s->program, "period");
    s->periodic_from = location(s->program, "periodic_from");
    s->eps = location(s->program, "eps");
    s->real_axis = location(s->program, "real_axis");
    s->real_offsets = location(s->program, "real_offsets");
    s->chunk_base = location(s->program, "chunk_base");
    glUniformBlockBinding(s->program, glGetUniformBlockIndex(s->program, "orbit_chunk_block"),
                          chunk_binding);
    GL_CHECK();
    glUseProgram(s->program);
    GL_CHECK();
    glUniform1i(location(s->program, "seeds"), 2);
    GL_CHECK();
    glUniform1i(location(s->program, "orbit"), 3);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
}

void fpxx_step_start(struct fpxx_step *s, double escaperadius2, int height, const mpfr_t zx,
                     const mpfr_t zy, const mpfr_t dzx, const mpfr_t dzy, const mpfr_t refx,
                     const mpfr_t refy, const mpfr_t centerx, const mpfr_t centery,
                     const mpfr_t radius)
{
    if (!s->program)
    {
        build(s);
    }
    s->out_of_memory = false;
    mpfr_prec_t p = mpfr_get_prec(refx);
    mpfr_ptr all[] = {s->cx, s->cy, s->zx, s->zy, s->dzx, s->dzy, s->t1, s->t2, s->t3, s->t4};
    for (mpfr_ptr x : all)
    {
        mpfr_set_prec(x, p);
    }
    mpfr_set(s->cx, refx, MPFR_RNDN);
    mpfr_set(s->cy, refy, MPFR_RNDN);
    mpfr_set(s->zx, zx, MPFR_RNDN);
    mpfr_set(s->zy, zy, MPFR_RNDN);
    mpfr_set(s->dzx, dzx, MPFR_RNDN);
    mpfr_set(s->dzy, dzy, MPFR_RNDN);
    s->escaperadius2 = escaperadius2;
    s->orbit_length = 0;
    s->escaped_now = false;
    double r = mpfr_get_d(radius, MPFR_RNDN);
    mpfr_sub(s->t1, centerx, refx, MPFR_RNDN);
    mpfr_sub(s->t2, centery, refy, MPFR_RNDN);
    glUseProgram(s->program);
    GL_CHECK();
    glUniform1d(s->er2, escaperadius2);
    GL_CHECK();
    glUniform1d(s->loger2, log(escaperadius2));
    GL_CHECK();
    if (s->pxs >= 0)
    {
        glUniform1d(s->pxs, (double)height / (2.0 * r));
        GL_CHECK();
    }
    glUniform1d(s->radius, r);
    GL_CHECK();
    glUniform2d(s->center, mpfr_get_d(s->t1, MPFR_RNDN), mpfr_get_d(s->t2, MPFR_RNDN));
    GL_CHECK();
    glUniform1i(s->period, 0);
    GL_CHECK();
    glUniform1i(s->real_axis, 0);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
}

void fpxx_step_periodicity(struct fpxx_step *s, int period, double from, double eps)
{
    glUseProgram(s->program);
    GL_CHECK();
    glUniform1i(s->period, period);
    GL_CHECK();
    glUniform1d(s->periodic_from, from);
    GL_CHECK();
    glUniform1d(s->eps, eps);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
}

void fpxx_step_real_axis(struct fpxx_step *s, const mpfr_t refx, double radius)
{
    mpfr_t t;
    mpfr_init2(t, mpfr_get_prec(refx) + 8);
    // lowest offset: -2 - refx rounded up, highest: 1/4 - refx rounded down,
    // each moved inwards, so that rounding in the pixel offsets cannot carry a
    // point past an end
    mpfr_si_sub(t, -2, refx, MPFR_RNDU);
    double lo = mpfr_get_d(t, MPFR_RNDU);
    mpfr_d_sub(t, 0.25, refx, MPFR_RNDD);
    double hi = mpfr_get_d(t, MPFR_RNDD);
    mpfr_clear(t);
    // the offsets are rounded relative to the view's size and their own
    double margin = ldexp(radius, -40);
    lo += margin + ldexp(fabs(lo), -48);
    hi -= margin + ldexp(fabs(hi), -48);
    glUseProgram(s->program);
    GL_CHECK();
    glUniform1i(s->real_axis, 1);
    GL_CHECK();
    glUniform2d(s->real_offsets, lo, hi);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
}

void fpxx_u2(GLuint *o, const mpfr_t i)
{
    double d = mpfr_get_d(i, MPFR_RNDN);
    // through the bit pattern rather than a union's words, so that the word
    // order does not depend on the host's byte order
    uint64_t bits;
    memcpy(&bits, &d, sizeof(bits));
    o[0] = (GLuint)(bits & 0xFFFFFFFFu);
    o[1] = (GLuint)(bits >> 32);
}

// Squared modulus of the current reference value, in double; NaN stays NaN.
static double reference_modulus2(const struct fpxx_step *s)
{
    double x = mpfr_get_d(s->zx, MPFR_RNDN);
    double y = mpfr_get_d(s->zy, MPFR_RNDN);
    return x * x + y * y;
}

// Makes room for one more chunk in the orbit words and in the texture; a
// grown texture gets the whole orbit so far again.
static void orbit_reserve(struct fpxx_step *s)
{
    int64_t need = s->orbit_length + chunk;
    if (need > s->orbit_capacity)
    {
        int64_t capacity = s->orbit_capacity ? 2 * s->orbit_capacity : 64 * chunk;
        while (capacity < need)
        {
            capacity *= 2;
        }
        size_t words = (size_t)capacity * texels_per_iteration() * 4;
        bool allowed = allocation_orbit_limit == 0 ||
                       (int64_t)(words * sizeof(GLuint)) <= allocation_orbit_limit;
        GLuint *grown = allowed ? (GLuint *)realloc(s->orbit, words * sizeof(GLuint)) : NULL;
        if (!grown)
        {
            log_message(LOG_ERROR,
                        "couldn't allocate %zu bytes for the reference orbit: the image cannot "
                        "be finished\n",
                        words * sizeof(GLuint));
            s->out_of_memory = true;
            return;
        }
        s->orbit = grown;
        s->orbit_capacity = capacity;
    }
    int64_t texels = s->orbit_capacity * texels_per_iteration();
    int rows = (int)((texels + orbit_width - 1) / orbit_width);
    if (rows > s->orbit_rows)
    {
        glActiveTexture(GL_TEXTURE3);
        GL_CHECK();
        glBindTexture(GL_TEXTURE_2D, s->orbit_tex);
        GL_CHECK();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32UI, orbit_width, rows, 0, GL_RGBA_INTEGER,
                     GL_UNSIGNED_INT, NULL);
        GLenum e = glGetError();
        if (e == GL_OUT_OF_MEMORY)
        {
            log_message(LOG_ERROR,
                        "couldn't allocate %lld bytes of GPU memory for the reference orbit: the "
                        "image cannot be finished\n",
                        (long long)rows * orbit_width * 16);
            s->out_of_memory = true;
            s->orbit_rows = 0;
            return;
        }
        if (e != GL_NO_ERROR)
        {
            gl_report(e, "orbit_reserve", __FILE__, __LINE__);
        }
        s->orbit_rows = rows;
        int64_t have = s->orbit_length * texels_per_iteration();
        int full = (int)(have / orbit_width);
        if (full > 0)
        {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, orbit_width, full, GL_RGBA_INTEGER,
                            GL_UNSIGNED_INT, s->orbit);
            GL_CHECK();
        }
        int rest = (int)(have - (int64_t)full * orbit_width);
        if (rest > 0)
        {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, full, rest, 1, GL_RGBA_INTEGER, GL_UNSIGNED_INT,
                            s->orbit + (size_t)full * orbit_width * 4);
            GL_CHECK();
        }
    }
}

void fpxx_step_chunk(struct fpxx_step *s)
{
    int64_t t0 = counter_now();
    // Once the reference has escaped, its later values are meaningless for
    // the perturbed points still live: the step finishes them as glitched.
    double m2 = reference_modulus2(s);
    s->escaped_now = !(m2 <= s->escaperadius2);
    orbit_reserve(s);
    if (s->out_of_memory || s->orbit_length + chunk > s->orbit_capacity)
    {
        return;
    }
    int tpi = texels_per_iteration();
    GLuint *out = s->orbit + (size_t)s->orbit_length * tpi * 4;
    for (int i = 0; i < chunk; ++i)
    {
        GLuint *o = out + (size_t)i * tpi * 4;
        fpxx_u2(&o[0], s->zx);
        fpxx_u2(&o[2], s->zy);
        if (DE)
        {
            fpxx_u2(&o[4], s->dzx);
            fpxx_u2(&o[6], s->dzy);
            mpfr_mul(s->t1, s->zx, s->dzx, MPFR_RNDN);
            mpfr_mul(s->t2, s->zy, s->dzy, MPFR_RNDN);
            mpfr_sub(s->t3, s->t1, s->t2, MPFR_RNDN);
            mpfr_mul(s->t1, s->zx, s->dzy, MPFR_RNDN);
            mpfr_mul(s->t2, s->zy, s->dzx, MPFR_RNDN);
            mpfr_mul_2ui(s->dzx, s->t3, 1, MPFR_RNDN);
            mpfr_add_ui(s->dzx, s->dzx, 1, MPFR_RNDN);
            mpfr_add(s->dzy, s->t1, s->t2, MPFR_RNDN);
            mpfr_mul_2ui(s->dzy, s->dzy, 1, MPFR_RNDN);
        }
        mpfr_sqr(s->t1, s->zx, MPFR_RNDN);
        mpfr_sqr(s->t2, s->zy, MPFR_RNDN);
        mpfr_mul(s->zy, s->zx, s->zy, MPFR_RNDN);
        mpfr_mul_2ui(s->zy, s->zy, 1, MPFR_RNDN);
        mpfr_add(s->zy, s->zy, s->cy, MPFR_RNDN);
        mpfr_sub(s->zx, s->t1, s->t2, MPFR_RNDN);
        mpfr_add(s->zx, s->zx, s->cx, MPFR_RNDN);
    }
    int64_t t1 = counter_now();
    int64_t ticks = counter_frequency();
    s->reference_seconds += time_difference(&t1, &t0, &ticks);
    // a chunk's texels never straddle a row: the row width is a multiple
    int64_t first = s->orbit_length * tpi;
    glActiveTexture(GL_TEXTURE3);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, s->orbit_tex);
    GL_CHECK();
    glTexSubImage2D(GL_TEXTURE_2D, 0, (GLint)(first % orbit_width), (GLint)(first / orbit_width),
                    chunk * tpi, 1, GL_RGBA_INTEGER, GL_UNSIGNED_INT, out);
    GL_CHECK();
    // the same words are the block's array: Z and dZ as the low and high
    // words of each double, 16 bytes a texel
    glBindBuffer(GL_UNIFORM_BUFFER, s->chunk_buffer);
    GL_CHECK();
    glBufferSubData(GL_UNIFORM_BUFFER, 0, (GLsizeiptr)chunk * tpi * 16, out);
    GL_CHECK();
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    GL_CHECK();
    s->orbit_length += chunk;
}

void fpxx_step_do(struct fpxx_step *s, struct points *points, int iters, int first, int count)
{
    points_bind_step(points);
    glUseProgram(s->program);
    GL_CHECK();
    glUniform1i(s->escaped, s->escaped_now ? 1 : 0);
    GL_CHECK();
    glUniform1ui(s->ref_end, (GLuint)s->orbit_length);
    GL_CHECK();
    // the block holds the last chunk computed; before the first one no point
    // stands at any index the block holds
    glUniform1ui(s->chunk_base,
                 s->orbit_length >= chunk ? (GLuint)(s->orbit_length - chunk) : 0xFFFFFFFFu);
    GL_CHECK();
    glBindBufferBase(GL_UNIFORM_BUFFER, chunk_binding, s->chunk_buffer);
    GL_CHECK();
    glUniform1i(s->iters, iters);
    GL_CHECK();
    glUniform1ui(s->step, points->step);
    GL_CHECK();
    points_draw_range(points, first, count);
    glUseProgram(0);
    GL_CHECK();
    log_message(LOG_DEBUG, "points step: %d iterations, rectangles %d to %d of %d\n", iters, first,
                first + count - 1, points_rects(points));
}
