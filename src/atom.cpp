// Period detection by the box method and Newton refinement of a nucleus, in
// MPFR arithmetic rounded to nearest.
#include "atom.h"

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

// The comparison scratch numbers, at the working precision less the accuracy.
struct muatom_compare
{
    mpfr_t new_x, new_y, old_x, old_y, unit;
};

// True when `d` vanishes once added to 1 at the reduced precision.
static bool below_unit(mpfr_t unit, const mpfr_t d)
{
    mpfr_add_ui(unit, d, 1, RND);
    mpfr_sub_ui(unit, unit, 1, RND);
    return mpfr_zero_p(unit);
}

// True when the new value (x1, y1) equals the old (x0, y0) at the reduced
// precision; NaN never converges.
static bool converged(struct muatom_compare *c, const mpfr_t x1, const mpfr_t y1, const mpfr_t x0,
                      const mpfr_t y0)
{
    mpfr_set(c->new_x, x1, RND);
    mpfr_set(c->new_y, y1, RND);
    mpfr_set(c->old_x, x0, RND);
    mpfr_set(c->old_y, y0, RND);
    mpfr_sub(c->new_x, c->new_x, c->old_x, RND);
    mpfr_sub(c->new_y, c->new_y, c->old_y, RND);
    bool x_same = below_unit(c->unit, c->new_x);
    bool y_same = below_unit(c->unit, c->new_y);
    return x_same && y_same;
}

int muatom(int period, mpfr_t x, mpfr_t y, mpfr_t z)
{
    return muatom_until(period, x, y, z, 0);
}

int muatom_until(int period, mpfr_t x, mpfr_t y, mpfr_t z, int64_t deadline)
{
    if (period < 1 || mpfr_get_prec(x) < muatom_min_precision)
    {
        mpfr_set_nan(z);
        return 0;
    }
    mpfr_prec_t bits = mpfr_get_prec(x);
    const mpfr_prec_t max_bits = bits * muatom_precision_growth;
    mpfr_t nx, ny, bx, by, wx, wy, zz;
    mpfr_t ax, ay, bbx, bby, ccx, ccy, ddx, ddy, eex, eey;
    mpfr_t s[9];
    struct muatom_compare cmp;
    mpfr_inits2(bits, nx, ny, bx, by, wx, wy, zz, ax, ay, bbx, bby, ccx, ccy, ddx, ddy, eex, eey,
                (mpfr_ptr)0);
    for (int k = 0; k < 9; ++k)
    {
        mpfr_init2(s[k], bits);
    }
    mpfr_inits2(bits - muatom_accuracy, cmp.new_x, cmp.new_y, cmp.old_x, cmp.old_y, cmp.unit,
                (mpfr_ptr)0);
    mpfr_set(nx, x, RND);
    mpfr_set(ny, y, RND);
    mpfr_set_prec(zz, mpfr_get_prec(z)); // NaN until a round completes
    mpfr_t &t = s[8];                      // product scratch

    int ok = 1;
    bool late = false; // the deadline passed: give up, leaving x and y alone
    for (;;)
    {
        mpfr_set_prec(cmp.new_x, bits - muatom_accuracy);
        mpfr_set_prec(cmp.new_y, bits - muatom_accuracy);
        mpfr_set_prec(cmp.old_x, bits - muatom_accuracy);
        mpfr_set_prec(cmp.old_y, bits - muatom_accuracy);
        mpfr_set_prec(cmp.unit, bits - muatom_accuracy);

        // Nucleus: Newton for f^p(0) = 0 in the parameter n.
        bool found = false;
        for (int step = 0; step < 100 && !found && !late; ++step)
        {
            mpfr_set_zero(ax, 1);
            mpfr_set_zero(ay, 1);
            mpfr_set_zero(ddx, 1);
            mpfr_set_zero(ddy, 1);
            for (int i = 0; i < period && !late; ++i)
            {
                late = out_of_time(deadline, (unsigned)i);
                // D = 2 A D + 1
                complex_mul(s[0], s[1], ax, ay, ddx, ddy, t);
                mpfr_mul_2ui(ddx, s[0], 1, RND);
                mpfr_add_ui(ddx, ddx, 1, RND);
                mpfr_mul_2ui(ddy, s[1], 1, RND);
                // A = A^2 + n
                square_add(ax, ay, nx, ny, s[0], s[1]);
            }
            // n' = n - A / D
            mpfr_sqr(s[0], ddx, RND);
            mpfr_sqr(s[1], ddy, RND);
            mpfr_add(s[0], s[0], s[1], RND);
            mpfr_mul(s[1], ax, ddx, RND);
            mpfr_mul(s[2], ay, ddy, RND);
            mpfr_add(s[1], s[1], s[2], RND);
            mpfr_div(s[1], s[1], s[0], RND);
            mpfr_sub(s[1], nx, s[1], RND);
            mpfr_mul(s[2], ay, ddx, RND);
            mpfr_mul(s[3], ax, ddy, RND);
            mpfr_sub(s[2], s[2], s[3], RND);
            mpfr_div(s[2], s[2], s[0], RND);
            mpfr_sub(s[2], ny, s[2], RND);
            found = converged(&cmp, s[1], s[2], nx, ny);
            mpfr_set(nx, s[1], RND);
            mpfr_set(ny, s[2], RND);
        }
        if (!found || late)
        {
            ok = 0;
            break;
        }

        // Bond: Newton for f^p(w) = w with multiplier -1, in (w, b).
        mpfr_set(wx, nx, RND);
        mpfr_set(wy, ny, RND);
        mpfr_set(bx, nx, RND);
        mpfr_set(by, ny, RND);
        found = false;
        for (int step = 0; step < 100 && !found && !late; ++step)
        {
            mpfr_set(ax, wx, RND);
            mpfr_set(ay, wy, RND);
            mpfr_set_ui(bbx, 1, RND);
            mpfr_set_zero(bby, 1);
            mpfr_set_zero(ccx, 1);
            mpfr_set_zero(ccy, 1);
            mpfr_set_zero(ddx, 1);
            mpfr_set_zero(ddy, 1);
            mpfr_set_zero(eex, 1);
            mpfr_set_zero(eey, 1);
            for (int i = 0; i < period && !late; ++i)
            {
                late = out_of_time(deadline, (unsigned)i);
                // Updated in this order, each still reads only older values.
                // E = 2 (A E + B D)
                complex_mul(s[0], s[1], ax, ay, eex, eey, t);
                complex_mul(s[2], s[3], bbx, bby, ddx, ddy, t);
                mpfr_add(eex, s[0], s[2], RND);
                mpfr_mul_2ui(eex, eex, 1, RND);
                mpfr_add(eey, s[1], s[3], RND);
                mpfr_mul_2ui(eey, eey, 1, RND);
                // D = 2 A D + 1
                complex_mul(s[0], s[1], ax, ay, ddx, ddy, t);
                mpfr_mul_2ui(ddx, s[0], 1, RND);
                mpfr_add_ui(ddx, ddx, 1, RND);
                mpfr_mul_2ui(ddy, s[1], 1, RND);
                // C = 2 (B^2 + A C)
                complex_sqr(s[0], s[1], bbx, bby, t);
                complex_mul(s[2], s[3], ax, ay, ccx, ccy, t);
                mpfr_add(ccx, s[0], s[2], RND);
                mpfr_mul_2ui(ccx, ccx, 1, RND);
                mpfr_add(ccy, s[1], s[3], RND);
                mpfr_mul_2ui(ccy, ccy, 1, RND);
                // B = 2 A B
                complex_mul(s[0], s[1], ax, ay, bbx, bby, t);
                mpfr_mul_2ui(bbx, s[0], 1, RND);
                mpfr_mul_2ui(bby, s[1], 1, RND);
                // A = A^2 + b
                square_add(ax, ay, bx, by, s[0], s[1]);
            }
            // f = A - w, kept in A.
            mpfr_sub(ax, ax, wx, RND);
            mpfr_sub(ay, ay, wy, RND);
            // det = (B - 1) E - C D, in s5, s6.
            mpfr_sub_ui(s[0], bbx, 1, RND);
            complex_mul(s[1], s[2], s[0], bby, eex, eey, t);
            complex_mul(s[3], s[4], ccx, ccy, ddx, ddy, t);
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
            complex_sqr(s[0], s[1], bbx, bby, t);
            mpfr_sub_ui(s[0], s[0], 1, RND);
            complex_mul(s[2], s[3], ccx, ccy, ax, ay, t);
            mpfr_sub(s[0], s[0], s[2], RND);
            mpfr_sub(s[1], s[1], s[3], RND);
            // b' = b - Nb / det, in s2, s3.
            complex_mul(s[2], s[3], s[0], s[1], s[5], s[6], t);
            mpfr_sub(s[2], bx, s[2], RND);
            mpfr_sub(s[3], by, s[3], RND);
            // Nw = E f - D (B + 1), in s0, s1; B is not needed any more.
            complex_mul(s[0], s[1], eex, eey, ax, ay, t);
            mpfr_add_ui(bbx, bbx, 1, RND);
            complex_mul(s[4], s[7], ddx, ddy, bbx, bby, t);
            mpfr_sub(s[0], s[0], s[4], RND);
            mpfr_sub(s[1], s[1], s[7], RND);
            // w' = w - Nw / det, in s4, s7.
            complex_mul(s[4], s[7], s[0], s[1], s[5], s[6], t);
            mpfr_sub(s[4], wx, s[4], RND);
            mpfr_sub(s[7], wy, s[7], RND);
            bool b_same = converged(&cmp, s[2], s[3], bx, by);
            bool w_same = converged(&cmp, s[4], s[7], wx, wy);
            found = b_same && w_same;
            mpfr_set(bx, s[2], RND);
            mpfr_set(by, s[3], RND);
            mpfr_set(wx, s[4], RND);
            mpfr_set(wy, s[7], RND);
        }
        if (!found || late)
        {
            ok = 0;
            break;
        }

        // Size: distance from the nucleus to the bond point.
        mpfr_sub(s[0], nx, bx, RND);
        mpfr_sub(s[1], ny, by, RND);
        mpfr_sqr(s[0], s[0], RND);
        mpfr_sqr(s[1], s[1], RND);
        mpfr_add(s[0], s[0], s[1], RND);
        mpfr_sqrt(zz, s[0], RND);

        bits *= 2;
        mpfr_prec_round(nx, bits, RND);
        mpfr_prec_round(ny, bits, RND);
        mpfr_prec_round(wx, bits, RND);
        mpfr_prec_round(wy, bits, RND);
        mpfr_prec_round(bx, bits, RND);
        mpfr_prec_round(by, bits, RND);
        mpfr_set_prec(ax, bits);
        mpfr_set_prec(ay, bits);
        mpfr_set_prec(bbx, bits);
        mpfr_set_prec(bby, bits);
        mpfr_set_prec(ccx, bits);
        mpfr_set_prec(ccy, bits);
        mpfr_set_prec(ddx, bits);
        mpfr_set_prec(ddy, bits);
        mpfr_set_prec(eex, bits);
        mpfr_set_prec(eey, bits);
        for (int k = 0; k < 9; ++k)
        {
            mpfr_set_prec(s[k], bits);
        }

        if (!mpfr_number_p(zz))
        {
            ok = 0;
            break;
        }
        bool resolved = !mpfr_zero_p(zz) &&
                        bits + mpfr_get_exp(zz) >= mpfr_get_prec(zz) + muatom_accuracy;
        if (resolved)
        {
            break;
        }
        if (bits > max_bits)
        {
            ok = 0;
            break;
        }
    }

    if (late)
    {
        mpfr_set_nan(z);
        ok = -1;
    }
    else
    {
        mpfr_set_prec(x, mpfr_get_prec(nx));
        mpfr_set_prec(y, mpfr_get_prec(nx));
        mpfr_set(x, nx, RND);
        mpfr_set(y, ny, RND);
        mpfr_set(z, zz, RND);
    }
    mpfr_clears(nx, ny, bx, by, wx, wy, zz, ax, ay, bbx, bby, ccx, ccy, ddx, ddy, eex, eey,
                (mpfr_ptr)0);
    for (int k = 0; k < 9; ++k)
    {
        mpfr_clear(s[k]);
    }
    mpfr_clears(cmp.new_x, cmp.new_y, cmp.old_x, cmp.old_y, cmp.unit, (mpfr_ptr)0);
    return ok;
}
