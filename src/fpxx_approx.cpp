// Series approximation of the perturbation method: skips the first iterations
// of every point of a pass at once by a cubic polynomial in its parameter
// offset, evaluated on the GPU, or in MPFR on the CPU when the coefficients
// are too large for doubles.
#include "fpxx_approx.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "allocation.h"
#include "glsl.h"
#include "logging.h"
#include "shader.h"
#include "stopwatch.h"
#include "utility.h"

const GLchar *const fpxx_approx_varyings[3] = {"cne", "zdz", "err"};

// Upper bound of the iterations skipped. Around a nucleus the reference orbit
// is periodic and the coefficients stay bounded, so the stopping test alone
// never ends the loop; stopping early only leaves more iterations to the GPU.
static const unsigned fpxx_approx_max_skip = 65536;

// Every complex number of the record, for initialising and resizing them all.
static struct fpxx_complex *complex_numbers(struct fpxx_approx *s, int k)
{
    struct fpxx_complex *all[] = {&s->p,  &s->z,  &s->a,  &s->b,  &s->c,  &s->u,  &s->v,
                                  &s->w,  &s->z2, &s->a2, &s->b2, &s->c2, &s->u2, &s->v2,
                                  &s->w2, &s->t1, &s->t2, &s->t3, &s->t4, &s->t5, &s->t6};
    return k < (int)(sizeof(all) / sizeof(all[0])) ? all[k] : NULL;
}

void fpxx_approx_begin(struct fpxx_approx *s)
{
    s->program = compile_program_tf("fpxx_approx", fpxx_approx_vert, NULL, NULL, 3,
                                    const_cast<const GLchar **>(fpxx_approx_varyings));
    s->iters = glGetUniformLocation(s->program, "iters");
    GL_CHECK();
    s->c0 = glGetAttribLocation(s->program, "c0");
    GL_CHECK();
    s->abcuvw = glGetUniformLocation(s->program, "abcuvw");
    GL_CHECK();
    glGenVertexArrays(1, &s->vao);
    GL_CHECK();
    for (int k = 0; struct fpxx_complex *q = complex_numbers(s, k); ++k)
    {
        mpfr_init2(q->x, 53);
        mpfr_init2(q->y, 53);
    }
    mpfr_init2(s->delta4, 53);
    s->numbers = true;
}

void fpxx_approx_end(struct fpxx_approx *s)
{
    if (s->vao)
    {
        glDeleteVertexArrays(1, &s->vao);
        GL_CHECK();
        s->vao = 0;
    }
    if (s->program)
    {
        glDeleteProgram(s->program);
        GL_CHECK();
        s->program = 0;
    }
    if (s->numbers)
    {
        for (int k = 0; struct fpxx_complex *q = complex_numbers(s, k); ++k)
        {
            mpfr_clear(q->x);
            mpfr_clear(q->y);
        }
        mpfr_clear(s->delta4);
        s->numbers = false;
    }
}

// o = x * y; o must not alias x or y. t is a real scratch number.
static void cmul(struct fpxx_complex *o, const struct fpxx_complex *x, const struct fpxx_complex *y,
                 mpfr_t t)
{
    mpfr_mul(o->x, x->x, y->x, MPFR_RNDN);
    mpfr_mul(t, x->y, y->y, MPFR_RNDN);
    mpfr_sub(o->x, o->x, t, MPFR_RNDN);
    mpfr_mul(o->y, x->x, y->y, MPFR_RNDN);
    mpfr_mul(t, x->y, y->x, MPFR_RNDN);
    mpfr_add(o->y, o->y, t, MPFR_RNDN);
}

// o = x^2; o must not alias x. t is a real scratch number.
static void csqr(struct fpxx_complex *o, const struct fpxx_complex *x, mpfr_t t)
{
    mpfr_sqr(o->x, x->x, MPFR_RNDN);
    mpfr_sqr(t, x->y, MPFR_RNDN);
    mpfr_sub(o->x, o->x, t, MPFR_RNDN);
    mpfr_mul(o->y, x->x, x->y, MPFR_RNDN);
    mpfr_mul_2ui(o->y, o->y, 1, MPFR_RNDN);
}

static void cadd(struct fpxx_complex *o, const struct fpxx_complex *x, const struct fpxx_complex *y)
{
    mpfr_add(o->x, x->x, y->x, MPFR_RNDN);
    mpfr_add(o->y, x->y, y->y, MPFR_RNDN);
}

static void cset(struct fpxx_complex *o, const struct fpxx_complex *x)
{
    mpfr_set(o->x, x->x, MPFR_RNDN);
    mpfr_set(o->y, x->y, MPFR_RNDN);
}

static void cdouble(struct fpxx_complex *o)
{
    mpfr_mul_2ui(o->x, o->x, 1, MPFR_RNDN);
    mpfr_mul_2ui(o->y, o->y, 1, MPFR_RNDN);
}

// |x|^2 into the real number o, with t as scratch.
static void cmag2(mpfr_t o, const struct fpxx_complex *x, mpfr_t t)
{
    mpfr_sqr(o, x->x, MPFR_RNDN);
    mpfr_sqr(t, x->y, MPFR_RNDN);
    mpfr_add(o, o, t, MPFR_RNDN);
}

// One candidate iteration of the coefficients from the current ones.
static void candidates(struct fpxx_approx *s)
{
    mpfr_ptr t = s->t6.x;
    if (DE)
    {
        // w2 = 2 (z w + a c + a v + b u)
        cmul(&s->t1, &s->z, &s->w, t);
        cmul(&s->t2, &s->a, &s->c, t);
        cadd(&s->t1, &s->t1, &s->t2);
        cmul(&s->t2, &s->a, &s->v, t);
        cadd(&s->t1, &s->t1, &s->t2);
        cmul(&s->t2, &s->b, &s->u, t);
        cadd(&s->w2, &s->t1, &s->t2);
        cdouble(&s->w2);
        // v2 = 2 (z v + a u + a b)
        cmul(&s->t1, &s->z, &s->v, t);
        cmul(&s->t2, &s->a, &s->u, t);
        cadd(&s->t1, &s->t1, &s->t2);
        cmul(&s->t2, &s->a, &s->b, t);
        cadd(&s->v2, &s->t1, &s->t2);
        cdouble(&s->v2);
        // u2 = 2 (z u + a^2)
        cmul(&s->t1, &s->z, &s->u, t);
        csqr(&s->t2, &s->a, t);
        cadd(&s->u2, &s->t1, &s->t2);
        cdouble(&s->u2);
    }
    // c2 = 2 (z c + a b)
    cmul(&s->t1, &s->z, &s->c, t);
    cmul(&s->t2, &s->a, &s->b, t);
    cadd(&s->c2, &s->t1, &s->t2);
    cdouble(&s->c2);
    // b2 = 2 z b + a^2
    cmul(&s->t1, &s->z, &s->b, t);
    cdouble(&s->t1);
    csqr(&s->t2, &s->a, t);
    cadd(&s->b2, &s->t1, &s->t2);
    // a2 = 2 z a + 1
    cmul(&s->a2, &s->z, &s->a, t);
    cdouble(&s->a2);
    mpfr_add_ui(s->a2.x, s->a2.x, 1, MPFR_RNDN);
    // z2 = z^2 + p
    csqr(&s->t1, &s->z, t);
    cadd(&s->z2, &s->t1, &s->p);
}

// True when the candidates keep the cubic term negligible over the view and
// the reference small enough.
static bool candidates_accepted(struct fpxx_approx *s)
{
    mpfr_ptr t = s->t6.x;
    cmag2(s->t3.x, &s->c2, t);
    cmag2(s->t3.y, &s->a2, t);
    mpfr_div(s->t3.x, s->t3.x, s->t3.y, MPFR_RNDN);
    mpfr_mul(s->t3.x, s->t3.x, s->delta4, MPFR_RNDN);
    double q = mpfr_get_d(s->t3.x, MPFR_RNDN);
    if (!(q < 1e-40))
    {
        return false;
    }
    cmag2(s->t3.x, &s->z2, t);
    if (mpfr_get_d(s->t3.x, MPFR_RNDN) > 5.0)
    {
        return false;
    }
    return true;
}

static void store_values(struct fpxx_approx *s)
{
    const struct fpxx_complex *q[6] = {&s->a, &s->b, &s->c, &s->u, &s->v, &s->w};
    for (int k = 0; k < (DE ? 6 : 3); ++k)
    {
        s->values[k][0] = mpfr_get_d(q[k]->x, MPFR_RNDN);
        s->values[k][1] = mpfr_get_d(q[k]->y, MPFR_RNDN);
    }
}

static void gpu_path(struct fpxx_approx *s, GLuint *active_count, const GLuint vbo[2], GLuint query,
                     int iters)
{
    log_message(LOG_DEBUG, "approx GPU\n");
    glEnable(GL_RASTERIZER_DISCARD);
    GL_CHECK();
    glBindVertexArray(s->vao);
    GL_CHECK();
    glBindBuffer(GL_ARRAY_BUFFER, vbo[1]);
    GL_CHECK();
    glUseProgram(s->program);
    GL_CHECK();
    glUniform2dv(s->abcuvw, DE ? 6 : 3, &s->values[0][0]);
    GL_CHECK();
    glUniform1i(s->iters, iters);
    GL_CHECK();
    glVertexAttribLPointer(s->c0, 2, GL_DOUBLE, (DE ? 9 : 7) * sizeof(GLdouble), (const GLvoid *)0);
    GL_CHECK();
    glEnableVertexAttribArray(s->c0);
    GL_CHECK();
    GLuint before = *active_count;
    feedback_points(vbo[0], query, *active_count, active_count);
    log_message(LOG_DEBUG, "approx active_count: %d -> %d\n", (int)before, (int)*active_count);
    glDisableVertexAttribArray(s->c0);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    GL_CHECK();
    glBindVertexArray(0);
    GL_CHECK();
    glDisable(GL_RASTERIZER_DISCARD);
    GL_CHECK();
    log_message(LOG_DEBUG, "VBO approx: %d -> %d\n", (int)vbo[1], (int)vbo[0]);
}

// The pixels the seeding stage chose in a later pass, in image order (row 0
// at the top), into `pixels` (room for every pixel); returns their number, or
// -1 when the read-back buffer cannot be allocated. The seed records still in
// vbo[0] carry every pixel's iteration and glitch values from before the
// seeding (bottom row first), so the same choice is made here: escaped, and a
// glitch count that is not 0 (NaN included).
static long seeded_pixels(int *pixels, GLuint seed_vbo, int width, int height)
{
    size_t n = (size_t)width * (size_t)height;
    float *seeds = (float *)allocation_array(n * 4, sizeof(float), "the seed read-back");
    if (!seeds)
    {
        return -1;
    }
    glBindBuffer(GL_ARRAY_BUFFER, seed_vbo);
    GL_CHECK();
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)(n * 4 * sizeof(float)), seeds);
    GL_CHECK();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    GL_CHECK();
    long count = 0;
    for (int j = 0; j < height; ++j)
    {
        for (int i = 0; i < width; ++i)
        {
            const float *seed = &seeds[((size_t)(height - 1 - j) * width + i) * 4];
            if (seed[2] > 0 && !(seed[3] == 0))
            {
                pixels[count++] = j * width + i;
            }
        }
    }
    free(seeds);
    return count;
}

static void cpu_path(struct fpxx_approx *s, GLuint *active_count, const GLuint vbo[2], int pass,
                     int width, int height, const mpfr_t centerx, const mpfr_t centery,
                     const mpfr_t radius, const mpfr_t refx, const mpfr_t refy, int iters)
{
    log_message(LOG_DEBUG, "approx CPU (overflow risk)\n");
    size_t n = (size_t)width * (size_t)height;
    size_t stride = (DE ? 9 : 7);
    int *pixels = (int *)allocation_array(n, sizeof(int), "the pixels of the series approximation");
    double *records = (double *)allocation_array(stride * n, sizeof(double),
                                                 "the series approximation's point records");
    long selected = -1;
    if (pixels && records)
    {
        if (pass == 0)
        {
            for (size_t k = 0; k < n; ++k)
            {
                pixels[k] = (int)k;
            }
            selected = (long)n;
        }
        else
        {
            selected = seeded_pixels(pixels, vbo[0], width, height);
        }
    }
    if (selected < 0)
    {
        // No point of this pass can start: the image is reported as failed.
        s->failed = true;
        *active_count = 0;
        free(pixels);
        free(records);
        return;
    }
    mpfr_prec_t prec = mpfr_get_prec(refx);
    struct fpxx_complex d, d2, d3, zz, dz, term;
    struct fpxx_complex *work[] = {&d, &d2, &d3, &zz, &dz, &term};
    for (struct fpxx_complex *q : work)
    {
        mpfr_init2(q->x, prec);
        mpfr_init2(q->y, prec);
    }
    mpfr_t t, px, py;
    mpfr_init2(t, prec);
    mpfr_init2(px, 53);
    mpfr_init2(py, 53);
    size_t count = 0;
    for (long m = 0; m < selected; ++m)
    {
        // Past the time limit the pass goes on with the points done so far;
        // the image ends as timed out at the next poll, and is never ok.
        if (m % 64 == 0 && counter_passed(s->deadline))
        {
            log_message(LOG_INFO, "approx CPU out of time after %ld of %ld points\n", m, selected);
            s->failed = true;
            break;
        }
        int k = pixels[m];
        int i = k % width;
        int j = k / width;
        pixel_coordinate(px, py, width, height, centerx, centery, radius, i + 0.5, j + 0.5);
        mpfr_sub(d.x, px, refx, MPFR_RNDN);
        mpfr_sub(d.y, py, refy, MPFR_RNDN);
        csqr(&d2, &d, t);
        cmul(&d3, &d, &d2, t);
        cmul(&zz, &s->a, &d, t);
        cmul(&term, &s->b, &d2, t);
        cadd(&zz, &zz, &term);
        cmul(&term, &s->c, &d3, t);
        cadd(&zz, &zz, &term);
        double *o = records + count * stride;
        o[0] = mpfr_get_d(d.x, MPFR_RNDN);
        o[1] = mpfr_get_d(d.y, MPFR_RNDN);
        o[2] = (double)iters;
        o[3] = 0;
        o[4] = mpfr_get_d(zz.x, MPFR_RNDN);
        o[5] = mpfr_get_d(zz.y, MPFR_RNDN);
        if (DE)
        {
            cmul(&dz, &s->u, &d, t);
            cmul(&term, &s->v, &d2, t);
            cadd(&dz, &dz, &term);
            cmul(&term, &s->w, &d3, t);
            cadd(&dz, &dz, &term);
            o[6] = mpfr_get_d(dz.x, MPFR_RNDN);
            o[7] = mpfr_get_d(dz.y, MPFR_RNDN);
            o[8] = 0;
        }
        else
        {
            o[6] = 0;
        }
        count += 1;
    }
    if (count > 0)
    {
        if (pass == 0 && !s->too_deep && records[0] == 0 && records[1] == 0)
        {
            log_message(LOG_WARN, "approx delta(z)_0 == 0, rendering will probably fail\n");
            s->too_deep = true;
        }
        if (DE)
        {
            log_message(LOG_DEBUG, "approx data: c %e %e z %e %e dz %e %e\n", records[0],
                        records[1], records[4], records[5], records[6], records[7]);
        }
        else
        {
            log_message(LOG_DEBUG, "approx data: c %e %e z %e %e\n", records[0], records[1],
                        records[4], records[5]);
        }
    }
    for (struct fpxx_complex *q : work)
    {
        mpfr_clear(q->x);
        mpfr_clear(q->y);
    }
    mpfr_clear(t);
    mpfr_clear(px);
    mpfr_clear(py);
    if (count > 0)
    {
        glBindBuffer(GL_ARRAY_BUFFER, vbo[0]);
        GL_CHECK();
        glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)(count * stride * sizeof(double)), records);
        GL_CHECK();
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        GL_CHECK();
    }
    free(records);
    free(pixels);
    *active_count = (GLuint)count;
    log_message(LOG_DEBUG, "VBO approx: ? -> %d\n", (int)vbo[0]);
}

void fpxx_approx_do(struct fpxx_approx *s, GLuint *active_count, const GLuint vbo[2], GLuint query,
                    mpfr_t zx, mpfr_t zy, mpfr_t dzx, mpfr_t dzy, int pass, int width, int height,
                    const mpfr_t centerx, const mpfr_t centery, const mpfr_t radius,
                    const mpfr_t refx, const mpfr_t refy, bool series_approx)
{
    int64_t t0 = counter_now();
    s->too_deep = false;
    s->failed = false;
    if (pass == 0)
    {
        // Offsets between neighbouring pixels below the normal double range
        // lose their precision (and beyond it vanish): the image would be
        // wrong without a word, so the verdict says the view is too deep.
        if (view_too_deep(radius, height))
        {
            log_message(LOG_WARN, "approx delta(z)_0 == 0, rendering will probably fail\n");
            s->too_deep = true;
        }
    }
    mpfr_sqr(s->delta4, radius, MPFR_RNDN);
    mpfr_sqr(s->delta4, s->delta4, MPFR_RNDN);
    mpfr_prec_t prec = mpfr_get_prec(refx);
    for (int k = 0; struct fpxx_complex *q = complex_numbers(s, k); ++k)
    {
        mpfr_set_prec(q->x, prec);
        mpfr_set_prec(q->y, prec);
    }
    mpfr_set(s->p.x, refx, MPFR_RNDN);
    mpfr_set(s->p.y, refy, MPFR_RNDN);
    mpfr_set(s->z.x, refx, MPFR_RNDN);
    mpfr_set(s->z.y, refy, MPFR_RNDN);
    mpfr_set_ui(s->a.x, 1, MPFR_RNDN);
    mpfr_set_ui(s->a.y, 0, MPFR_RNDN);
    struct fpxx_complex *zeros[] = {&s->b, &s->c, &s->u, &s->v, &s->w};
    for (struct fpxx_complex *q : zeros)
    {
        mpfr_set_ui(q->x, 0, MPFR_RNDN);
        mpfr_set_ui(q->y, 0, MPFR_RNDN);
    }
    memset(s->values, 0, sizeof(s->values));
    unsigned n = 1;
    for (;;)
    {
        store_values(s);
        // Stopping early is always safe: the GPU iterates what is not skipped.
        if (!series_approx || n - 1 >= fpxx_approx_max_skip || counter_passed(s->deadline))
        {
            break;
        }
        n += 1;
        candidates(s);
        if (!candidates_accepted(s))
        {
            break;
        }
        cset(&s->z, &s->z2);
        cset(&s->a, &s->a2);
        cset(&s->b, &s->b2);
        cset(&s->c, &s->c2);
        if (DE)
        {
            cset(&s->u, &s->u2);
            cset(&s->v, &s->v2);
            cset(&s->w, &s->w2);
        }
    }
    // The count is the index of the iterate the coefficients describe. Without
    // the approximation the points start from their first iterate (z = d),
    // so they count 1, in step with the direct methods.
    int iters = series_approx ? (int)(n - 1) : 1;
    bool ok = true;
    for (int k = 0; k < (DE ? 6 : 3); ++k)
    {
        for (int l = 0; l < 2; ++l)
        {
            double x = s->values[k][l];
            if (!(fabs(x) <= 1e144))
            {
                ok = false;
            }
        }
    }
    mpfr_set_prec(dzx, mpfr_get_prec(s->a.x));
    mpfr_set_prec(dzy, mpfr_get_prec(s->a.y));
    mpfr_set(dzx, s->a.x, MPFR_RNDN);
    mpfr_set(dzy, s->a.y, MPFR_RNDN);
    mpfr_set_prec(zx, mpfr_get_prec(s->z.x));
    mpfr_set_prec(zy, mpfr_get_prec(s->z.y));
    mpfr_set(zx, s->z.x, MPFR_RNDN);
    mpfr_set(zy, s->z.y, MPFR_RNDN);
    log_message(LOG_DEBUG, "approx skip: %d\n", (int)(n - 1));
    if (ok)
    {
        gpu_path(s, active_count, vbo, query, iters);
    }
    else
    {
        cpu_path(s, active_count, vbo, pass, width, height, centerx, centery, radius, refx, refy,
                 iters);
    }
    int64_t t1 = counter_now();
    int64_t ticks = counter_frequency();
    s->approx_seconds += time_difference(&t1, &t0, &ticks);
}
