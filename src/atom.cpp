// Period detection by the box method and Newton refinement of a nucleus, in
// MPFR arithmetic rounded to nearest.
#include "atom.h"

#include <string.h>

#include "stopwatch.h"

// Every operation here rounds to nearest.
#define RND MPFR_RNDN

// Bits dropped by the convergence tests, so that they ignore rounding noise.
static const mpfr_prec_t muatom_accuracy = 32;

// Narrowest guess accepted: the comparisons keep at least 2 bits.
static const mpfr_prec_t muatom_min_precision = muatom_accuracy + 2;

// The working precision may grow to this many times the precision of the
// guess; a size that needs more (or is exactly zero) makes muatom fail.
static const mpfr_prec_t muatom_precision_growth = 64;

int crosses_positive_real_axis(const mpfr_t ax, const mpfr_t ay, const mpfr_t bx,
                               const mpfr_t by)
{
    // Zero is a sign of its own: an end point on the axis makes both edges
    // that meet there count.
    if (mpfr_sgn(ay) == mpfr_sgn(by))
    {
        return 0;
    }
    mpfr_t dx, dy;
    mpfr_init2(dx, mpfr_get_prec(ax));
    mpfr_init2(dy, mpfr_get_prec(ax));
    mpfr_sub(dx, bx, ax, RND);
    mpfr_sub(dy, by, ay, RND);
    int s = mpfr_sgn(dy);
    // The crossing ax - ay dx / dy is positive exactly when dy ax - dx ay has
    // the sign of dy; a crossing through the origin gives 0 and does not count.
    mpfr_mul(dy, dy, ax, RND);
    mpfr_mul(dx, dx, ay, RND);
    mpfr_sub(dy, dy, dx, RND);
    int t = mpfr_sgn(dy);
    mpfr_clear(dx);
    mpfr_clear(dy);
    return t == s;
}

int surrounds_origin(const mpfr_t ax, const mpfr_t ay, const mpfr_t bx, const mpfr_t by,
                     const mpfr_t cx, const mpfr_t cy, const mpfr_t dx, const mpfr_t dy)
{
    int crossings = crosses_positive_real_axis(ax, ay, bx, by) +
                    crosses_positive_real_axis(bx, by, cx, cy) +
                    crosses_positive_real_axis(cx, cy, dx, dy) +
                    crosses_positive_real_axis(dx, dy, ax, ay);
    return crossings & 1;
}

int did_escaped(const mpfr_t x, const mpfr_t y)
{
    if (!mpfr_number_p(x) || !mpfr_number_p(y))
    {
        return 1;
    }
    // The exponent of zero is not defined, and zero never escapes.
    return (mpfr_regular_p(x) && mpfr_get_exp(x) > 10) ||
           (mpfr_regular_p(y) && mpfr_get_exp(y) > 10);
}

void square_add(mpfr_t zx, mpfr_t zy, const mpfr_t cx, const mpfr_t cy, mpfr_t t0, mpfr_t t1)
{
    mpfr_sqr(t0, zx, RND);
    mpfr_sqr(t1, zy, RND);
    mpfr_mul(zy, zx, zy, RND);
    mpfr_mul_2ui(zy, zy, 1, RND);
    mpfr_add(zy, zy, cy, RND);
    mpfr_sub(zx, t0, t1, RND);
    mpfr_add(zx, zx, cx, RND);
}

// Iterations between two looks at the clock in the inner loops: a reading
// costs about as much as one low-precision multiplication.
static const unsigned clock_interval = 64;

// True when the deadline has passed, reading the clock on every
// clock_interval-th call only.
static bool out_of_time(int64_t deadline, unsigned count)
{
    return deadline != 0 && count % clock_interval == 0 && counter_passed(deadline);
}

unsigned boxperiod(const mpfr_t cx, const mpfr_t cy, const mpfr_t r, unsigned maxperiod)
{
    return boxperiod_until(cx, cy, r, maxperiod, 0, NULL);
}

unsigned boxperiod_until(const mpfr_t cx, const mpfr_t cy, const mpfr_t r, unsigned maxperiod,
                         int64_t deadline, bool *late)
{
    struct boxperiod_search b;
    boxperiod_begin(&b, cx, cy, r, maxperiod);
    bool finished = boxperiod_run(&b, deadline);
    if (late)
    {
        *late = !finished;
    }
    unsigned period = finished ? b.period : 0;
    boxperiod_end(&b);
    return period;
}

void boxperiod_begin(struct boxperiod_search *b, const mpfr_t cx, const mpfr_t cy, const mpfr_t r,
                     unsigned maxperiod)
{
    mpfr_prec_t prec = mpfr_get_prec(cx);
    for (int k = 0; k < 4; ++k)
    {
        mpfr_init2(b->zx[k], prec);
        mpfr_init2(b->zy[k], prec);
        mpfr_init2(b->bx[k], prec);
        mpfr_init2(b->by[k], prec);
        mpfr_set_zero(b->zx[k], 1);
        mpfr_set_zero(b->zy[k], 1);
    }
    mpfr_init2(b->t0, prec);
    mpfr_init2(b->t1, prec);
    // Corners counter-clockwise from the lower left (imaginary axis up).
    mpfr_sub(b->bx[0], cx, r, RND);
    mpfr_sub(b->by[0], cy, r, RND);
    mpfr_add(b->bx[1], cx, r, RND);
    mpfr_sub(b->by[1], cy, r, RND);
    mpfr_add(b->bx[2], cx, r, RND);
    mpfr_add(b->by[2], cy, r, RND);
    mpfr_sub(b->bx[3], cx, r, RND);
    mpfr_add(b->by[3], cy, r, RND);
    b->p = 0;
    b->maxperiod = maxperiod;
    b->period = 0;
    b->finished = false;
}

bool boxperiod_run(struct boxperiod_search *b, int64_t deadline)
{
    while (!b->finished)
    {
        if (b->p >= b->maxperiod)
        {
            b->finished = true;
            break;
        }
        // Each step costs four squarings at the centre's precision, which can
        // be millions of bits: the clock is read on every one.
        if (deadline != 0 && counter_passed(deadline))
        {
            return false;
        }
        b->p += 1;
        bool escaped = false;
        for (int k = 0; k < 4 && !escaped; ++k)
        {
            square_add(b->zx[k], b->zy[k], b->bx[k], b->by[k], b->t0, b->t1);
            escaped = did_escaped(b->zx[k], b->zy[k]);
        }
        if (escaped)
        {
            b->finished = true;
        }
        else if (surrounds_origin(b->zx[0], b->zy[0], b->zx[1], b->zy[1], b->zx[2], b->zy[2],
                                  b->zx[3], b->zy[3]))
        {
            b->period = b->p;
            b->finished = true;
        }
    }
    return true;
}

void boxperiod_end(struct boxperiod_search *b)
{
    for (int k = 0; k < 4; ++k)
    {
        mpfr_clear(b->zx[k]);
        mpfr_clear(b->zy[k]);
        mpfr_clear(b->bx[k]);
        mpfr_clear(b->by[k]);
    }
    mpfr_clear(b->t0);
    mpfr_clear(b->t1);
}

// r = a b for complex numbers; r must not alias a or b, t is scratch.
static void complex_mul(mpfr_t rx, mpfr_t ry, const mpfr_t ax, const mpfr_t ay, const mpfr_t bx,
                        const mpfr_t by, mpfr_t t)
{
    mpfr_mul(rx, ax, bx, RND);
    mpfr_mul(t, ay, by, RND);
    mpfr_sub(rx, rx, t, RND);
    mpfr_mul(ry, ax, by, RND);
    mpfr_mul(t, ay, bx, RND);
    mpfr_add(ry, ry, t, RND);
}

// r = a^2 for complex numbers; r must not alias a.
static void complex_sqr(mpfr_t rx, mpfr_t ry, const mpfr_t ax, const mpfr_t ay, mpfr_t t)
{
    mpfr_sqr(rx, ax, RND);
    mpfr_sqr(t, ay, RND);
    mpfr_sub(rx, rx, t, RND);
    mpfr_mul(ry, ax, ay, RND);
    mpfr_mul_2ui(ry, ry, 1, RND);
}

// True when `d` vanishes once added to 1 at the reduced precision.
static bool below_unit(mpfr_t unit, const mpfr_t d)
{
    mpfr_add_ui(unit, d, 1, RND);
    mpfr_sub_ui(unit, unit, 1, RND);
    return mpfr_zero_p(unit);
}

// True when the new value (x1, y1) equals the old (x0, y0) at the reduced
// precision; NaN never converges.
static bool converged(struct muatom_search *m, const mpfr_t x1, const mpfr_t y1, const mpfr_t x0,
                      const mpfr_t y0)
{
    mpfr_set(m->new_x, x1, RND);
    mpfr_set(m->new_y, y1, RND);
    mpfr_set(m->old_x, x0, RND);
    mpfr_set(m->old_y, y0, RND);
    mpfr_sub(m->new_x, m->new_x, m->old_x, RND);
    mpfr_sub(m->new_y, m->new_y, m->old_y, RND);
    bool x_same = below_unit(m->unit, m->new_x);
    bool y_same = below_unit(m->unit, m->new_y);
    return x_same && y_same;
}

int muatom(int period, mpfr_t x, mpfr_t y, mpfr_t z)
{
    return muatom_until(period, x, y, z, 0);
}

int muatom_until(int period, mpfr_t x, mpfr_t y, mpfr_t z, int64_t deadline)
{
    struct muatom_search m;
    muatom_begin(&m, period, x, y, mpfr_get_prec(z));
    int ok = -1;
    if (muatom_run(&m, deadline))
    {
        ok = muatom_result(&m, x, y, z);
    }
    else
    {
        mpfr_set_nan(z);
    }
    muatom_end(&m);
    return ok;
}

// What muatom_run does next.
enum
{
    muatom_round,       // a round at the current precision starts
    muatom_nucleus,     // a Newton turn for the nucleus starts
    muatom_nucleus_run, // iterations of that turn
    muatom_bond,        // a Newton turn for the bond point starts
    muatom_bond_run,    // iterations of that turn
    muatom_size,        // the round ends with the size
    muatom_done
};

// Newton steps allowed for the nucleus, and for the bond point, in one round.
static const int muatom_steps = 100;

// The Newton numbers, the comparison scratch and the product scratch.
#define MUATOM_NUMBERS(m)                                                                        \
    m->nx, m->ny, m->bx, m->by, m->wx, m->wy, m->zz, m->ax, m->ay, m->bbx, m->bby, m->ccx,     \
        m->ccy, m->ddx, m->ddy, m->eex, m->eey, m->s[0], m->s[1], m->s[2], m->s[3], m->s[4],   \
        m->s[5], m->s[6], m->s[7], m->s[8]
#define MUATOM_COMPARE(m) m->new_x, m->new_y, m->old_x, m->old_y, m->unit

void muatom_begin(struct muatom_search *m, int period, const mpfr_t x, const mpfr_t y,
                  mpfr_prec_t zprec)
{
    memset(m, 0, sizeof(*m));
    m->period = period;
    m->bits = mpfr_get_prec(x);
    m->result = 0;
    if (period < 1 || m->bits < muatom_min_precision)
    {
        m->stage = muatom_done;
        m->valid = false;
        return;
    }
    m->valid = true;
    m->max_bits = m->bits * muatom_precision_growth;
    mpfr_inits2(m->bits, MUATOM_NUMBERS(m), (mpfr_ptr)0);
    mpfr_inits2(m->bits - muatom_accuracy, MUATOM_COMPARE(m), (mpfr_ptr)0);
    mpfr_set(m->nx, x, RND);
    mpfr_set(m->ny, y, RND);
    mpfr_set_prec(m->zz, zprec); // NaN until a round completes
    m->stage = muatom_round;
}

void muatom_end(struct muatom_search *m)
{
    if (m->valid)
    {
        mpfr_clears(MUATOM_NUMBERS(m), (mpfr_ptr)0);
        mpfr_clears(MUATOM_COMPARE(m), (mpfr_ptr)0);
    }
    memset(m, 0, sizeof(*m));
}

int muatom_result(const struct muatom_search *m, mpfr_t x, mpfr_t y, mpfr_t z)
{
    if (!m->valid)
    {
        mpfr_set_nan(z);
        return 0;
    }
    mpfr_set_prec(x, mpfr_get_prec(m->nx));
    mpfr_set_prec(y, mpfr_get_prec(m->nx));
    mpfr_set(x, m->nx, RND);
    mpfr_set(y, m->ny, RND);
    mpfr_set(z, m->zz, RND);
    return m->result;
}

// Beyond this precision an iteration is slow enough to read the clock after
// each one.
static const mpfr_prec_t muatom_clock_every_bits = 2048;

// True when the deadline has passed, looked at before iteration i of a turn.
static bool muatom_late(const struct muatom_search *m, int64_t deadline)
{
    if (m->bits > muatom_clock_every_bits)
    {
        return counter_passed(deadline);
    }
    return out_of_time(deadline, (unsigned)m->i);
}

// The nucleus turn's iterations: A = f^p(0) at n and D = dA/dn. False when
// the deadline passed first.
static bool nucleus_turn(struct muatom_search *m, int64_t deadline)
{
    mpfr_t *s = m->s;
    mpfr_t &t = s[8];
    for (; m->i < m->period; ++m->i)
    {
        if (muatom_late(m, deadline))
        {
            return false;
        }
        // D = 2 A D + 1
        complex_mul(s[0], s[1], m->ax, m->ay, m->ddx, m->ddy, t);
        mpfr_mul_2ui(m->ddx, s[0], 1, RND);
        mpfr_add_ui(m->ddx, m->ddx, 1, RND);
        mpfr_mul_2ui(m->ddy, s[1], 1, RND);
        // A = A^2 + n
        square_add(m->ax, m->ay, m->nx, m->ny, s[0], s[1]);
    }
    return true;
}

// n' = n - A / D; true when n did not move at the reduced precision.
static bool nucleus_step(struct muatom_search *m)
{
    mpfr_t *s = m->s;
    mpfr_sqr(s[0], m->ddx, RND);
    mpfr_sqr(s[1], m->ddy, RND);
    mpfr_add(s[0], s[0], s[1], RND);
    mpfr_mul(s[1], m->ax, m->ddx, RND);
    mpfr_mul(s[2], m->ay, m->ddy, RND);
    mpfr_add(s[1], s[1], s[2], RND);
    mpfr_div(s[1], s[1], s[0], RND);
    mpfr_sub(s[1], m->nx, s[1], RND);
    mpfr_mul(s[2], m->ay, m->ddx, RND);
    mpfr_mul(s[3], m->ax, m->ddy, RND);
    mpfr_sub(s[2], s[2], s[3], RND);
    mpfr_div(s[2], s[2], s[0], RND);
    mpfr_sub(s[2], m->ny, s[2], RND);
    bool found = converged(m, s[1], s[2], m->nx, m->ny);
    mpfr_set(m->nx, s[1], RND);
    mpfr_set(m->ny, s[2], RND);
    return found;
}

// The bond turn's iterations: f^p(w) with parameter b and its derivatives.
// False when the deadline passed first.
static bool bond_turn(struct muatom_search *m, int64_t deadline)
{
    mpfr_t *s = m->s;
    mpfr_t &t = s[8];
    for (; m->i < m->period; ++m->i)
    {
        if (muatom_late(m, deadline))
        {
            return false;
        }
        // Updated in this order, each still reads only older values.
        // E = 2 (A E + B D)
        complex_mul(s[0], s[1], m->ax, m->ay, m->eex, m->eey, t);
        complex_mul(s[2], s[3], m->bbx, m->bby, m->ddx, m->ddy, t);
        mpfr_add(m->eex, s[0], s[2], RND);
        mpfr_mul_2ui(m->eex, m->eex, 1, RND);
        mpfr_add(m->eey, s[1], s[3], RND);
        mpfr_mul_2ui(m->eey, m->eey, 1, RND);
        // D = 2 A D + 1
        complex_mul(s[0], s[1], m->ax, m->ay, m->ddx, m->ddy, t);
        mpfr_mul_2ui(m->ddx, s[0], 1, RND);
        mpfr_add_ui(m->ddx, m->ddx, 1, RND);
        mpfr_mul_2ui(m->ddy, s[1], 1, RND);
        // C = 2 (B^2 + A C)
        complex_sqr(s[0], s[1], m->bbx, m->bby, t);
        complex_mul(s[2], s[3], m->ax, m->ay, m->ccx, m->ccy, t);
        mpfr_add(m->ccx, s[0], s[2], RND);
        mpfr_mul_2ui(m->ccx, m->ccx, 1, RND);
        mpfr_add(m->ccy, s[1], s[3], RND);
        mpfr_mul_2ui(m->ccy, m->ccy, 1, RND);
        // B = 2 A B
        complex_mul(s[0], s[1], m->ax, m->ay, m->bbx, m->bby, t);
        mpfr_mul_2ui(m->bbx, s[0], 1, RND);
        mpfr_mul_2ui(m->bby, s[1], 1, RND);
        // A = A^2 + b
        square_add(m->ax, m->ay, m->bx, m->by, s[0], s[1]);
    }
    return true;
}

// Newton for f^p(w) = w with multiplier -1, in (w, b); true when neither
// moved at the reduced precision.
static bool bond_step(struct muatom_search *m)
{
    mpfr_t *s = m->s;
    mpfr_t &t = s[8];
    // f = A - w, kept in A.
    mpfr_sub(m->ax, m->ax, m->wx, RND);
    mpfr_sub(m->ay, m->ay, m->wy, RND);
    // det = (B - 1) E - C D, in s5, s6.
    mpfr_sub_ui(s[0], m->bbx, 1, RND);
    complex_mul(s[1], s[2], s[0], m->bby, m->eex, m->eey, t);
    complex_mul(s[3], s[4], m->ccx, m->ccy, m->ddx, m->ddy, t);
    mpfr_sub(s[5], s[1], s[3], RND);
    mpfr_sub(s[6], s[2], s[4], RND);
    // 1 / det = conj(det) / |det|^2, in s5, s6.
    mpfr_sqr(s[7], s[5], RND);
    mpfr_sqr(t, s[6], RND);
    mpfr_add(s[7], s[7], t, RND);
    mpfr_div(s[5], s[5], s[7], RND);
    mpfr_div(s[6], s[6], s[7], RND);
    mpfr_neg(s[6], s[6], RND);
    // Nb = B^2 - 1 - C f, in s0, s1.
    complex_sqr(s[0], s[1], m->bbx, m->bby, t);
    mpfr_sub_ui(s[0], s[0], 1, RND);
    complex_mul(s[2], s[3], m->ccx, m->ccy, m->ax, m->ay, t);
    mpfr_sub(s[0], s[0], s[2], RND);
    mpfr_sub(s[1], s[1], s[3], RND);
    // b' = b - Nb / det, in s2, s3.
    complex_mul(s[2], s[3], s[0], s[1], s[5], s[6], t);
    mpfr_sub(s[2], m->bx, s[2], RND);
    mpfr_sub(s[3], m->by, s[3], RND);
    // Nw = E f - D (B + 1), in s0, s1; B is not needed any more.
    complex_mul(s[0], s[1], m->eex, m->eey, m->ax, m->ay, t);
    mpfr_add_ui(m->bbx, m->bbx, 1, RND);
    complex_mul(s[4], s[7], m->ddx, m->ddy, m->bbx, m->bby, t);
    mpfr_sub(s[0], s[0], s[4], RND);
    mpfr_sub(s[1], s[1], s[7], RND);
    // w' = w - Nw / det, in s4, s7.
    complex_mul(s[4], s[7], s[0], s[1], s[5], s[6], t);
    mpfr_sub(s[4], m->wx, s[4], RND);
    mpfr_sub(s[7], m->wy, s[7], RND);
    bool b_same = converged(m, s[2], s[3], m->bx, m->by);
    bool w_same = converged(m, s[4], s[7], m->wx, m->wy);
    mpfr_set(m->bx, s[2], RND);
    mpfr_set(m->by, s[3], RND);
    mpfr_set(m->wx, s[4], RND);
    mpfr_set(m->wy, s[7], RND);
    return b_same && w_same;
}

// The size, the distance from the nucleus to the bond point; then either the
// end or a round at twice the precision.
static void size_and_next_round(struct muatom_search *m)
{
    mpfr_t *s = m->s;
    mpfr_sub(s[0], m->nx, m->bx, RND);
    mpfr_sub(s[1], m->ny, m->by, RND);
    mpfr_sqr(s[0], s[0], RND);
    mpfr_sqr(s[1], s[1], RND);
    mpfr_add(s[0], s[0], s[1], RND);
    mpfr_sqrt(m->zz, s[0], RND);

    m->bits *= 2;
    mpfr_ptr kept[] = {m->nx, m->ny, m->wx, m->wy, m->bx, m->by};
    for (mpfr_ptr v : kept)
    {
        mpfr_prec_round(v, m->bits, RND);
    }
    mpfr_ptr scratch[] = {m->ax, m->ay, m->bbx, m->bby, m->ccx, m->ccy, m->ddx, m->ddy, m->eex,
                          m->eey};
    for (mpfr_ptr v : scratch)
    {
        mpfr_set_prec(v, m->bits);
    }
    for (int k = 0; k < 9; ++k)
    {
        mpfr_set_prec(m->s[k], m->bits);
    }

    m->stage = muatom_done;
    if (!mpfr_number_p(m->zz))
    {
        return;
    }
    bool resolved =
        !mpfr_zero_p(m->zz) && m->bits + mpfr_get_exp(m->zz) >= mpfr_get_prec(m->zz) + muatom_accuracy;
    if (resolved)
    {
        m->result = 1;
        return;
    }
    if (m->bits <= m->max_bits)
    {
        m->stage = muatom_round;
    }
}

bool muatom_run(struct muatom_search *m, int64_t deadline)
{
    while (m->stage != muatom_done)
    {
        switch (m->stage)
        {
        case muatom_round:
        {
            mpfr_ptr compare[] = {MUATOM_COMPARE(m)};
            for (mpfr_ptr v : compare)
            {
                mpfr_set_prec(v, m->bits - muatom_accuracy);
            }
            m->step = 0;
            m->stage = muatom_nucleus;
            break;
        }
        case muatom_nucleus:
            // Nucleus: Newton for f^p(0) = 0 in the parameter n.
            mpfr_set_zero(m->ax, 1);
            mpfr_set_zero(m->ay, 1);
            mpfr_set_zero(m->ddx, 1);
            mpfr_set_zero(m->ddy, 1);
            m->i = 0;
            m->stage = muatom_nucleus_run;
            break;
        case muatom_nucleus_run:
            if (!nucleus_turn(m, deadline))
            {
                return false;
            }
            m->step += 1;
            if (nucleus_step(m))
            {
                // Bond: Newton for f^p(w) = w with multiplier -1, in (w, b).
                mpfr_set(m->wx, m->nx, RND);
                mpfr_set(m->wy, m->ny, RND);
                mpfr_set(m->bx, m->nx, RND);
                mpfr_set(m->by, m->ny, RND);
                m->step = 0;
                m->stage = muatom_bond;
            }
            else
            {
                m->stage = m->step < muatom_steps ? muatom_nucleus : muatom_done;
            }
            break;
        case muatom_bond:
            mpfr_set(m->ax, m->wx, RND);
            mpfr_set(m->ay, m->wy, RND);
            mpfr_set_ui(m->bbx, 1, RND);
            mpfr_set_zero(m->bby, 1);
            mpfr_set_zero(m->ccx, 1);
            mpfr_set_zero(m->ccy, 1);
            mpfr_set_zero(m->ddx, 1);
            mpfr_set_zero(m->ddy, 1);
            mpfr_set_zero(m->eex, 1);
            mpfr_set_zero(m->eey, 1);
            m->i = 0;
            m->stage = muatom_bond_run;
            break;
        case muatom_bond_run:
            if (!bond_turn(m, deadline))
            {
                return false;
            }
            m->step += 1;
            if (bond_step(m))
            {
                m->stage = muatom_size;
            }
            else
            {
                m->stage = m->step < muatom_steps ? muatom_bond : muatom_done;
            }
            break;
        case muatom_size:
            size_and_next_round(m);
            break;
        }
    }
    return true;
}
