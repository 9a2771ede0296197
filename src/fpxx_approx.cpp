// Series approximation of the perturbation method: skips the first iterations
// of every point of a pass at once by a cubic polynomial in its parameter
// offset, whose coefficients are computed here in MPFR.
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

// The coefficients as mantissas of magnitude below 2 with binary exponents,
// for coefficients beyond the range of doubles.
static void store_scaled(struct fpxx_approx *s, const mpfr_t radius)
{
    const struct fpxx_complex *q[6] = {&s->a, &s->b, &s->c, &s->u, &s->v, &s->w};
    mpfr_t m;
    mpfr_init2(m, 53);
    for (int k = 0; k < 6; ++k)
    {
        s->exponents[k] = 0;
        s->values[k][0] = s->values[k][1] = 0;
        if (k >= (DE ? 6 : 3))
        {
            continue;
        }
        mpfr_exp_t e = mpfr_zero_p(q[k]->x) ? mpfr_get_exp(q[k]->y) : mpfr_get_exp(q[k]->x);
        if (!mpfr_zero_p(q[k]->y) && mpfr_get_exp(q[k]->y) > e)
        {
            e = mpfr_get_exp(q[k]->y);
        }
        if (mpfr_zero_p(q[k]->x) && mpfr_zero_p(q[k]->y))
        {
            e = 0;
        }
        s->exponents[k] = (int)e;
        mpfr_mul_2si(m, q[k]->x, -(long)e, MPFR_RNDN);
        s->values[k][0] = mpfr_get_d(m, MPFR_RNDN);
        mpfr_mul_2si(m, q[k]->y, -(long)e, MPFR_RNDN);
        s->values[k][1] = mpfr_get_d(m, MPFR_RNDN);
    }
    s->dexp = (int)mpfr_get_exp(radius);
    mpfr_clear(m);
}

void fpxx_approx_do(struct fpxx_approx *s, mpfr_t zx, mpfr_t zy, mpfr_t dzx, mpfr_t dzy, int pass,
                    int height, const mpfr_t radius, const mpfr_t refx, const mpfr_t refy,
                    bool series_approx)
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
    s->iters = iters;
    s->scaled = !ok;
    memset(s->exponents, 0, sizeof(s->exponents));
    s->dexp = 0;
    if (ok)
    {
        log_message(LOG_DEBUG, "approx GPU\n");
    }
    else
    {
        // beyond doubles: each term is formed from mantissas and exponents
        store_scaled(s, radius);
        log_message(LOG_DEBUG, "approx GPU (scaled)\n");
    }
    int64_t t1 = counter_now();
    int64_t ticks = counter_frequency();
    s->approx_seconds += time_difference(&t1, &t0, &ticks);
}
