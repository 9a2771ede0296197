// The search for the minibrot nearest a point of the view, in slices that
// each end by a deadline (design in minibrot.h).
#include "minibrot.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "stopwatch.h"
#include "utility.h"

#define RND MPFR_RNDN

enum
{
    phase_orbit,  // the point's own orbit: escape, or the cycle that catches it
    phase_box,    // period detection in the current box
    phase_newton, // Newton's method to the nucleus
    phase_size,   // the size estimate along the nucleus orbit
    phase_found,
    phase_none
};

// Smallest box half-side in pixels, and the factor from one box to the next.
static const double box_first = 2;
static const double box_growth = 4;

// Newton steps allowed at one precision.
static const int newton_steps = 64;

// Bits beyond those a view of the minibrot needs at which the nucleus is
// computed, before the rounding noise of a long period is added.
static const int newton_margin = 24;

// Iterations between two looks at the clock; at precisions beyond
// clock_every_bits an iteration is slow enough to look after each one.
static const unsigned clock_interval = 64;
static const mpfr_prec_t clock_every_bits = 8192;

// Bits of rounding noise that `period` iterations can gather.
static int period_bits(unsigned period)
{
    int b = 0;
    while (b < 32 && (1u << b) <= period)
    {
        ++b;
    }
    return b;
}

static void next_box(struct minibrot *m);

void minibrot_begin(struct minibrot *m, const mpfr_t x, const mpfr_t y, const mpfr_t cx,
                    const mpfr_t cy, const mpfr_t r, int width, int height, unsigned maxperiod)
{
    memset(m, 0, sizeof(*m));
    mpfr_prec_t p = max(53, view_bits(cx, cy, r, height)) + newton_margin;
    mpfr_inits2(p, m->px, m->py, m->zx, m->zy, m->t0, m->t1, (mpfr_ptr)0);
    mpfr_set(m->px, x, RND);
    mpfr_set(m->py, y, RND);
    mpfr_init2(m->view_x, mpfr_get_prec(cx));
    mpfr_init2(m->view_y, mpfr_get_prec(cy));
    mpfr_init2(m->view_r, mpfr_get_prec(r));
    mpfr_set(m->view_x, cx, RND);
    mpfr_set(m->view_y, cy, RND);
    mpfr_set(m->view_r, r, RND);
    m->width = width;
    m->height = height;
    m->maxperiod = maxperiod;
    mpfr_set_zero(m->zx, 1);
    mpfr_set_zero(m->zy, 1);
    m->orbit = (fecomplex *)malloc(((size_t)maxperiod + 1) * sizeof(fecomplex));
    if (m->orbit)
    {
        m->orbit[0] = fec_from_doubles(0, 0);
    }
    // Two orbits closer than a thousandth of a pixel count as one.
    cycle_watch_begin(&m->watch, p, fe_ldexp(fe_from_double(pixel_spacing(r, height)), -10));
    m->watching = true;
    // From the point to the farthest edge of the view, in pixels.
    double spacing = 2 / (double)height;
    mpfr_t d;
    mpfr_init2(d, 53);
    mpfr_sub(d, x, cx, RND);
    mpfr_div(d, d, r, RND);
    double ox = fabs(mpfr_get_d(d, RND)) / spacing;
    mpfr_sub(d, y, cy, RND);
    mpfr_div(d, d, r, RND);
    double oy = fabs(mpfr_get_d(d, RND)) / spacing;
    mpfr_clear(d);
    m->box_limit = fmax(width * 0.5 + ox, height * 0.5 + oy);
    m->box_pixels = 0;
    mpfr_inits2(p, m->nx, m->ny, m->ax, m->ay, m->dx, m->dy, m->s0, m->s1, (mpfr_ptr)0);
    mpfr_init2(m->size, 53);
    m->prec = p;
    m->phase = phase_orbit;
    if (!m->orbit)
    {
        // without room for the orbit, the boxes alone
        next_box(m);
    }
}

void minibrot_end(struct minibrot *m)
{
    if (m->height == 0)
    {
        memset(m, 0, sizeof(*m));
        return;
    }
    if (m->watching)
    {
        cycle_watch_end(&m->watch);
    }
    if (m->boxing)
    {
        boxperiod_end(&m->box);
    }
    mpfr_clears(m->px, m->py, m->zx, m->zy, m->t0, m->t1, m->view_x, m->view_y, m->view_r, m->nx,
                m->ny, m->ax, m->ay, m->dx, m->dy, m->s0, m->s1, m->size, (mpfr_ptr)0);
    free(m->orbit);
    memset(m, 0, sizeof(*m));
}

static bool late(const struct minibrot *m, int64_t deadline, unsigned count)
{
    unsigned interval = m->prec > clock_every_bits ? 1 : clock_interval;
    return deadline != 0 && count % interval == 0 && counter_passed(deadline);
}

// Sets the working precision of every Newton number, keeping the estimate.
static void set_precision(struct minibrot *m, mpfr_prec_t p)
{
    m->prec = p;
    mpfr_prec_round(m->nx, p, RND);
    mpfr_prec_round(m->ny, p, RND);
    mpfr_set_prec(m->ax, p);
    mpfr_set_prec(m->ay, p);
    mpfr_set_prec(m->dx, p);
    mpfr_set_prec(m->dy, p);
    mpfr_set_prec(m->s0, p);
    mpfr_set_prec(m->s1, p);
}

// Newton's method for `period` again from the current estimate.
static void newton_restart(struct minibrot *m, unsigned period)
{
    m->period = period;
    m->i = 0;
    m->steps = 0;
    mpfr_set_zero(m->ax, 1);
    mpfr_set_zero(m->ay, 1);
    mpfr_set_zero(m->dx, 1);
    mpfr_set_zero(m->dy, 1);
    m->phase = phase_newton;
}

// Starts Newton's method for a nucleus of `period` from the searched point.
static void newton_begin(struct minibrot *m, unsigned period)
{
    mpfr_prec_t p = max(53, view_bits(m->view_x, m->view_y, m->view_r, m->height)) +
                    newton_margin + period_bits(period);
    mpfr_set_prec(m->nx, mpfr_get_prec(m->px));
    mpfr_set_prec(m->ny, mpfr_get_prec(m->py));
    mpfr_set(m->nx, m->px, RND);
    mpfr_set(m->ny, m->py, RND);
    set_precision(m, p);
    newton_restart(m, period);
}

// The next box around the point, or the end of the search when the last one
// reached every edge of the view.
static void next_box(struct minibrot *m)
{
    if (m->boxing)
    {
        boxperiod_end(&m->box);
        m->boxing = false;
    }
    if (m->box_pixels >= m->box_limit)
    {
        m->phase = phase_none;
        return;
    }
    m->box_pixels = m->box_pixels == 0 ? box_first : m->box_pixels * box_growth;
    mpfr_t half;
    mpfr_init2(half, 53);
    mpfr_mul_d(half, m->view_r, 2 * m->box_pixels / m->height, RND);
    unsigned maxperiod = m->maxperiod;
    // Near a point that escapes, the box's corners escape about as soon, and
    // a period is found only below their escape time.
    if (m->escaped_at > 0 && 4 * m->escaped_at + 1000 < maxperiod)
    {
        maxperiod = 4 * m->escaped_at + 1000;
    }
    boxperiod_begin(&m->box, m->px, m->py, half, maxperiod);
    mpfr_clear(half);
    m->boxing = true;
    m->phase = phase_box;
}

// The orbit of the point: a cycle that catches it gives the period of the
// component it lies in; an escape, or neither, leads to the boxes.
static bool run_orbit(struct minibrot *m, int64_t deadline)
{
    while (m->m < (int64_t)m->maxperiod)
    {
        if (late(m, deadline, (unsigned)m->m))
        {
            return false;
        }
        square_add(m->zx, m->zy, m->px, m->py, m->t0, m->t1);
        m->m += 1;
        fecomplex z = fec_from_mpfr(m->zx, m->zy);
        m->orbit[m->m] = z;
        if (!(fe_cmp(fec_norm(z), fe_from_double(4)) <= 0))
        {
            m->escaped_at = (unsigned)m->m;
            break;
        }
        int64_t period = cycle_watch_next(&m->watch, m->m, m->zx, m->zy, m->orbit);
        if (period > 0)
        {
            newton_begin(m, (unsigned)period);
            return true;
        }
    }
    next_box(m);
    return true;
}

static bool run_box(struct minibrot *m, int64_t deadline)
{
    if (!boxperiod_run(&m->box, deadline))
    {
        return false;
    }
    unsigned period = m->box.period;
    if (period > 0)
    {
        newton_begin(m, period);
    }
    else
    {
        next_box(m);
    }
    return true;
}

// |x| < 2^e, for a finite x.
static bool below(const mpfr_t x, long e)
{
    return mpfr_zero_p(x) || mpfr_get_exp(x) < e;
}

// Binary exponent of the larger part of the estimate, at least 0.
static long estimate_exponent(const struct minibrot *m)
{
    long e = 0;
    if (mpfr_regular_p(m->nx) && mpfr_get_exp(m->nx) > e)
    {
        e = mpfr_get_exp(m->nx);
    }
    if (mpfr_regular_p(m->ny) && mpfr_get_exp(m->ny) > e)
    {
        e = mpfr_get_exp(m->ny);
    }
    return e;
}

// A failed Newton search: the next box, if the boxes are still to come.
static void newton_failed(struct minibrot *m)
{
    next_box(m);
}

// One turn of the period accumulates A = f^p(0) and D = dA/dc at the
// estimate; each completed turn moves the estimate by -A/D.
static bool run_newton(struct minibrot *m, int64_t deadline)
{
    for (; m->i < m->period; ++m->i)
    {
        if (late(m, deadline, m->i))
        {
            return false;
        }
        // D = 2 A D + 1
        mpfr_mul(m->s0, m->ax, m->dx, RND);
        mpfr_mul(m->s1, m->ay, m->dy, RND);
        mpfr_sub(m->s0, m->s0, m->s1, RND);
        mpfr_mul(m->s1, m->ax, m->dy, RND);
        mpfr_fma(m->s1, m->ay, m->dx, m->s1, RND);
        mpfr_mul_2ui(m->dx, m->s0, 1, RND);
        mpfr_add_ui(m->dx, m->dx, 1, RND);
        mpfr_mul_2ui(m->dy, m->s1, 1, RND);
        // A = A^2 + n
        square_add(m->ax, m->ay, m->nx, m->ny, m->s0, m->s1);
    }
    // delta = A / D = A conj(D) / |D|^2, into (ax, ay)
    mpfr_sqr(m->s0, m->dx, RND);
    mpfr_fma(m->s0, m->dy, m->dy, m->s0, RND);
    mpfr_mul(m->s1, m->ax, m->dx, RND);
    mpfr_fma(m->s1, m->ay, m->dy, m->s1, RND);
    mpfr_mul(m->ay, m->ay, m->dx, RND);
    mpfr_mul(m->dy, m->ax, m->dy, RND);
    mpfr_sub(m->ay, m->ay, m->dy, RND);
    mpfr_div(m->ay, m->ay, m->s0, RND);
    mpfr_div(m->ax, m->s1, m->s0, RND);
    mpfr_sub(m->nx, m->nx, m->ax, RND);
    mpfr_sub(m->ny, m->ny, m->ay, RND);
    m->steps += 1;
    if (!mpfr_number_p(m->nx) || !mpfr_number_p(m->ny) || !below(m->nx, 4) || !below(m->ny, 4))
    {
        newton_failed(m);
        return true;
    }
    // Converged once the step is below the noise a turn of the period leaves
    // in the last bits.
    long tol = estimate_exponent(m) - (long)m->prec + 16 + period_bits(m->period);
    bool converged = below(m->ax, tol) && below(m->ay, tol);
    if (converged)
    {
        m->i = 0;
        mpfr_set_prec(m->zx, m->prec);
        mpfr_set_prec(m->zy, m->prec);
        mpfr_set_prec(m->t0, m->prec);
        mpfr_set_prec(m->t1, m->prec);
        mpfr_set_zero(m->zx, 1);
        mpfr_set_zero(m->zy, 1);
        m->l = fec_from_doubles(1, 0);
        m->b = fec_from_doubles(1, 0);
        m->phase = phase_size;
        return true;
    }
    if (m->steps >= newton_steps)
    {
        newton_failed(m);
        return true;
    }
    // the next turn
    m->i = 0;
    mpfr_set_zero(m->ax, 1);
    mpfr_set_zero(m->ay, 1);
    mpfr_set_zero(m->dx, 1);
    mpfr_set_zero(m->dy, 1);
    return true;
}

floatexp minibrot_size_estimate(fecomplex l, fecomplex b)
{
    fecomplex bl2 = fec_mul(b, fec_sqr(l));
    return fe_div(fe_from_double(1), fec_abs(bl2));
}

// True when (x, y) lies in the searched view.
static bool in_view(const struct minibrot *m, const mpfr_t x, const mpfr_t y)
{
    mpfr_t d;
    mpfr_init2(d, 53);
    mpfr_sub(d, x, m->view_x, RND);
    mpfr_div(d, d, m->view_r, RND);
    double u = fabs(mpfr_get_d(d, RND));
    mpfr_sub(d, y, m->view_y, RND);
    mpfr_div(d, d, m->view_r, RND);
    double v = fabs(mpfr_get_d(d, RND));
    mpfr_clear(d);
    return u <= (double)m->width / m->height && v <= 1;
}

// The size estimate along the orbit of the nucleus; then either more
// precision for a minibrot smaller than the first one allowed for, or the end.
static bool run_size(struct minibrot *m, int64_t deadline)
{
    for (; m->i + 1 < m->period; ++m->i)
    {
        if (late(m, deadline, m->i))
        {
            return false;
        }
        square_add(m->zx, m->zy, m->nx, m->ny, m->t0, m->t1);
        unsigned j = m->i + 1;
        if (m->period % j == 0 && below(m->zx, -(long)m->prec / 2) &&
            below(m->zy, -(long)m->prec / 2))
        {
            // The orbit is back at 0 after j iterations: Newton's method went
            // to the nucleus of a period that divides the one looked for.
            newton_restart(m, j);
            return true;
        }
        fecomplex z = fec_from_mpfr(m->zx, m->zy);
        m->l = fec_mul(m->l, fec_make(2 * z.x, 2 * z.y, z.e));
        floatexp n = fec_norm(m->l);
        if (n.m == 0)
        {
            newton_failed(m);
            return true;
        }
        // 1 / l = conj(l) / |l|^2
        fecomplex inverse =
            fec_scale(fecomplex{m->l.x, -m->l.y, m->l.e}, fe_div(fe_from_double(1), n));
        m->b = fec_add(m->b, inverse);
    }
    floatexp size = minibrot_size_estimate(m->l, m->b);
    fe_to_mpfr(m->size, size);
    if (!mpfr_regular_p(m->size) || mpfr_sgn(m->size) <= 0)
    {
        newton_failed(m);
        return true;
    }
    if (!in_view(m, m->nx, m->ny))
    {
        newton_failed(m);
        return true;
    }
    mpfr_prec_t p = max(53, view_bits(m->nx, m->ny, m->size, m->height)) + newton_margin +
                    period_bits(m->period);
    if (p > m->prec)
    {
        // A few more Newton steps at the precision a view of this size needs.
        set_precision(m, p);
        newton_restart(m, m->period);
        return true;
    }
    m->phase = phase_found;
    return true;
}

enum minibrot_status minibrot_run(struct minibrot *m, int64_t deadline)
{
    for (;;)
    {
        bool more = true;
        switch (m->phase)
        {
        case phase_orbit:
            more = run_orbit(m, deadline);
            break;
        case phase_box:
            more = run_box(m, deadline);
            break;
        case phase_newton:
            more = run_newton(m, deadline);
            break;
        case phase_size:
            more = run_size(m, deadline);
            break;
        case phase_found:
            return minibrot_found;
        default:
            return minibrot_none;
        }
        if (!more || counter_passed(deadline))
        {
            return minibrot_working;
        }
    }
}
