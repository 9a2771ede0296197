// Finds a deep minibrot view with the program's own period search and Newton
// refinement: the lowest period whose nucleus the box of half-side RADIUS
// around the point surrounds, its nucleus and its size, then prints a view of
// the nucleus FACTOR times its size in the olq form the program loads.
// Usage: find_view RE IM RADIUS MAXPERIOD [FACTOR]   (FACTOR default 4)
//
// Second form, for minibrots far deeper than the period search can reach from
// a box: find_view --towards RE IM PERIOD STEPS DEPTH
// walks the sequence of nuclei that approaches the Misiurewicz point 0 + 1i
// (cycle multiplier 4 + 4i, cycle period 2) from the nucleus (RE, IM) of
// PERIOD: each step predicts the next nucleus by the similarity at that
// point and refines it with the Newton search; it stops after STEPS steps or
// when the distance to the point is below 10^-DEPTH.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mpfr.h>

#include "atom.h"
#include "stopwatch.h"
#include "utility.h"

// c = a + (c - a) / (4 + 4i), in place, a = 0 + 1i.
static void predict(mpfr_t cx, mpfr_t cy)
{
    mpfr_prec_t p = mpfr_get_prec(cx);
    mpfr_t dx, dy, t;
    mpfr_inits2(p, dx, dy, t, (mpfr_ptr)0);
    mpfr_set(dx, cx, MPFR_RNDN);
    mpfr_sub_ui(dy, cy, 1, MPFR_RNDN);
    // (dx + i dy) / (4 + 4i) = (dx + i dy)(1 - i) / 8
    mpfr_add(t, dx, dy, MPFR_RNDN);
    mpfr_sub(dy, dy, dx, MPFR_RNDN);
    mpfr_div_ui(cx, t, 8, MPFR_RNDN);
    mpfr_div_ui(dy, dy, 8, MPFR_RNDN);
    mpfr_add_ui(cy, dy, 1, MPFR_RNDN);
    mpfr_clears(dx, dy, t, (mpfr_ptr)0);
}

static int towards(int argc, char **argv)
{
    if (argc != 7)
    {
        fprintf(stderr, "usage: %s --towards RE IM PERIOD STEPS DEPTH\n", argv[0]);
        return 1;
    }
    int period = atoi(argv[4]), steps = atoi(argv[5]);
    double depth = atof(argv[6]);
    mpfr_t cx, cy, z;
    mpfr_inits2(200, cx, cy, z, (mpfr_ptr)0);
    mpfr_set_str(cx, argv[2], 10, MPFR_RNDN);
    mpfr_set_str(cy, argv[3], 10, MPFR_RNDN);
    for (int k = 0; k < steps; ++k)
    {
        // the size is about the square of the distance: twice its bits
        mpfr_t dd;
        mpfr_init2(dd, 53);
        mpfr_sub_ui(dd, cy, 1, MPFR_RNDN);
        mpfr_hypot(dd, dd, cx, MPFR_RNDN);
        long e = mpfr_get_exp(dd);
        mpfr_clear(dd);
        mpfr_prec_t bits = (mpfr_prec_t)(-2 * e + 96);
        mpfr_prec_round(cx, bits, MPFR_RNDN);
        mpfr_prec_round(cy, bits, MPFR_RNDN);
        predict(cx, cy);
        period += 2;
        mpfr_set_prec(z, 53);
        int ok = muatom(period, cx, cy, z);
        mpfr_prec_round(cx, bits, MPFR_RNDN);
        mpfr_prec_round(cy, bits, MPFR_RNDN);
        fprintf(stderr, "step %d period %d %s size %.3e distance 2^%ld\n", k, period,
                ok ? "ok" : "not converged", mpfr_get_d(z, MPFR_RNDN), e);
        if (!ok || !mpfr_number_p(cx))
        {
            mpfr_clears(cx, cy, z, (mpfr_ptr)0);
            return 1;
        }
        if (e * 0.30103 < -depth)
        {
            break;
        }
    }
    mpfr_prec_t need = mpfr_get_prec(cx);
    int digits = (int)(need * 0.30103) + 3;
    mpfr_printf("%.*Re +\n%.*Re i\n%.5Re @\n", digits, cx, digits, cy, z);
    printf("period %d\n", period);
    mpfr_clears(cx, cy, z, (mpfr_ptr)0);
    return 0;
}

// Prints a nucleus and its size estimate at the nucleus's precision.
static void print_nucleus(const mpfr_t cx, const mpfr_t cy, const mpfr_t z, int period)
{
    int digits = (int)(mpfr_get_prec(cx) * 0.30103) + 3;
    mpfr_printf("%.*Re +\n%.*Re i\n%.5Re @\n", digits, cx, digits, cy, z);
    printf("period %d\n", period);
}

// The precision a nucleus of this size needs to be told apart from its
// neighbours: its own bits and 64 more.
static mpfr_prec_t bits_for(const mpfr_t z)
{
    return (mpfr_prec_t)(-mpfr_get_exp(z) + 64) > 128 ? (mpfr_prec_t)(-mpfr_get_exp(z) + 64) : 128;
}

// --copy NRE NIM P WRE WIM Q: the nucleus of period P Q in the copy of the
// set at the nucleus n of period P, at n + lambda w, where w is a nucleus of
// period Q of the whole set and lambda = 1 / (beta L^2) the copy's complex
// size (L the product of 2 z_k over the period, beta the sum of 1 / the
// partial products), refined by the Newton search.
static int copy_nucleus(int argc, char **argv)
{
    if (argc != 8)
    {
        fprintf(stderr, "usage: %s --copy NRE NIM P WRE WIM Q\n", argv[0]);
        return 1;
    }
    int p = atoi(argv[4]), q = atoi(argv[7]);
    mpfr_prec_t prec = 2000;
    mpfr_t nx, ny, zx, zy, lx, ly, bx, by, t, u, v, w;
    mpfr_inits2(prec, nx, ny, zx, zy, lx, ly, bx, by, t, u, v, w, (mpfr_ptr)0);
    mpfr_set_str(nx, argv[2], 10, MPFR_RNDN);
    mpfr_set_str(ny, argv[3], 10, MPFR_RNDN);
    mpfr_set(zx, nx, MPFR_RNDN);
    mpfr_set(zy, ny, MPFR_RNDN);
    mpfr_set_ui(lx, 1, MPFR_RNDN);
    mpfr_set_zero(ly, 1);
    mpfr_set_ui(bx, 1, MPFR_RNDN);
    mpfr_set_zero(by, 1);
    for (int k = 1; k < p; ++k)
    {
        // L = 2 z L
        mpfr_mul(t, zx, lx, MPFR_RNDN);
        mpfr_mul(u, zy, ly, MPFR_RNDN);
        mpfr_sub(t, t, u, MPFR_RNDN);
        mpfr_mul(u, zx, ly, MPFR_RNDN);
        mpfr_mul(v, zy, lx, MPFR_RNDN);
        mpfr_add(u, u, v, MPFR_RNDN);
        mpfr_mul_2ui(lx, t, 1, MPFR_RNDN);
        mpfr_mul_2ui(ly, u, 1, MPFR_RNDN);
        // beta += 1 / L
        mpfr_sqr(t, lx, MPFR_RNDN);
        mpfr_sqr(u, ly, MPFR_RNDN);
        mpfr_add(t, t, u, MPFR_RNDN);
        mpfr_div(u, lx, t, MPFR_RNDN);
        mpfr_add(bx, bx, u, MPFR_RNDN);
        mpfr_div(u, ly, t, MPFR_RNDN);
        mpfr_sub(by, by, u, MPFR_RNDN);
        // z = z^2 + n
        mpfr_sqr(t, zx, MPFR_RNDN);
        mpfr_sqr(u, zy, MPFR_RNDN);
        mpfr_sub(t, t, u, MPFR_RNDN);
        mpfr_mul(u, zx, zy, MPFR_RNDN);
        mpfr_mul_2ui(u, u, 1, MPFR_RNDN);
        mpfr_add(zy, u, ny, MPFR_RNDN);
        mpfr_add(zx, t, nx, MPFR_RNDN);
    }
    // d = beta L^2 in (t, u); lambda = 1 / d in (lx, ly)
    mpfr_sqr(t, lx, MPFR_RNDN);
    mpfr_sqr(u, ly, MPFR_RNDN);
    mpfr_sub(t, t, u, MPFR_RNDN);
    mpfr_mul(u, lx, ly, MPFR_RNDN);
    mpfr_mul_2ui(u, u, 1, MPFR_RNDN);
    mpfr_mul(v, bx, t, MPFR_RNDN);
    mpfr_mul(w, by, u, MPFR_RNDN);
    mpfr_sub(v, v, w, MPFR_RNDN);
    mpfr_mul(w, bx, u, MPFR_RNDN);
    mpfr_mul(u, by, t, MPFR_RNDN);
    mpfr_add(w, w, u, MPFR_RNDN);
    mpfr_sqr(t, v, MPFR_RNDN);
    mpfr_sqr(u, w, MPFR_RNDN);
    mpfr_add(t, t, u, MPFR_RNDN);
    mpfr_div(lx, v, t, MPFR_RNDN);
    mpfr_div(ly, w, t, MPFR_RNDN);
    mpfr_neg(ly, ly, MPFR_RNDN);
    // guess n + lambda w
    mpfr_set_str(t, argv[5], 10, MPFR_RNDN);
    mpfr_set_str(u, argv[6], 10, MPFR_RNDN);
    mpfr_mul(v, lx, t, MPFR_RNDN);
    mpfr_mul(w, ly, u, MPFR_RNDN);
    mpfr_sub(v, v, w, MPFR_RNDN);
    mpfr_add(zx, nx, v, MPFR_RNDN);
    mpfr_mul(v, lx, u, MPFR_RNDN);
    mpfr_mul(w, ly, t, MPFR_RNDN);
    mpfr_add(v, v, w, MPFR_RNDN);
    mpfr_add(zy, ny, v, MPFR_RNDN);
    mpfr_hypot(t, lx, ly, MPFR_RNDN);
    mpfr_fprintf(stderr, "copy size %.3Re\n", t);
    mpfr_t z;
    mpfr_init2(z, 53);
    mpfr_prec_t bits = (mpfr_prec_t)(-2 * mpfr_get_exp(t) + 200);
    mpfr_prec_round(zx, bits, MPFR_RNDN);
    mpfr_prec_round(zy, bits, MPFR_RNDN);
    int ok = muatom(p * q, zx, zy, z);
    fprintf(stderr, "period %d %s, size %.3e\n", p * q, ok ? "ok" : "not converged",
            mpfr_get_d(z, MPFR_RNDN));
    mpfr_prec_round(zx, bits_for(z), MPFR_RNDN);
    mpfr_prec_round(zy, bits_for(z), MPFR_RNDN);
    print_nucleus(zx, zy, z, p * q);
    mpfr_clears(nx, ny, zx, zy, lx, ly, bx, by, t, u, v, w, z, (mpfr_ptr)0);
    return ok ? 0 : 1;
}

// --geometric X0 Y0 X1 Y1 X2 Y2 P DP DEPTH: continues a geometric sequence of
// nuclei c0, c1, c2 of periods P, P + DP, P + 2 DP: each next one predicted
// at c2 + (c2 - c1)^2 / (c1 - c0) and refined by the Newton search, until the
// size falls below 10^-DEPTH.
static int geometric(int argc, char **argv)
{
    if (argc != 11)
    {
        fprintf(stderr, "usage: %s --geometric X0 Y0 X1 Y1 X2 Y2 P DP DEPTH\n", argv[0]);
        return 1;
    }
    int period = atoi(argv[8]) + 2 * atoi(argv[9]), dp = atoi(argv[9]);
    double depth = atof(argv[10]);
    mpfr_prec_t prec = 4000;
    mpfr_t x[3], y[3], ax, ay, bx, by, t, u, z;
    for (int k = 0; k < 3; ++k)
    {
        mpfr_init2(x[k], prec);
        mpfr_init2(y[k], prec);
        mpfr_set_str(x[k], argv[2 + 2 * k], 10, MPFR_RNDN);
        mpfr_set_str(y[k], argv[3 + 2 * k], 10, MPFR_RNDN);
    }
    mpfr_inits2(prec, ax, ay, bx, by, t, u, (mpfr_ptr)0);
    mpfr_init2(z, 53);
    mpfr_set_d(z, 1, MPFR_RNDN);
    int ok = 1;
    while (ok && mpfr_get_exp(z) * 0.30103 > -depth)
    {
        // a = c2 - c1, b = c1 - c0; next = c2 + a^2 / b
        mpfr_sub(ax, x[2], x[1], MPFR_RNDN);
        mpfr_sub(ay, y[2], y[1], MPFR_RNDN);
        mpfr_sub(bx, x[1], x[0], MPFR_RNDN);
        mpfr_sub(by, y[1], y[0], MPFR_RNDN);
        mpfr_sqr(t, ax, MPFR_RNDN);
        mpfr_sqr(u, ay, MPFR_RNDN);
        mpfr_sub(t, t, u, MPFR_RNDN);
        mpfr_mul(u, ax, ay, MPFR_RNDN);
        mpfr_mul_2ui(u, u, 1, MPFR_RNDN);
        // (t + i u) / (bx + i by)
        mpfr_sqr(ax, bx, MPFR_RNDN);
        mpfr_sqr(ay, by, MPFR_RNDN);
        mpfr_add(ax, ax, ay, MPFR_RNDN);
        mpfr_mul(ay, t, bx, MPFR_RNDN);
        mpfr_fma(ay, u, by, ay, MPFR_RNDN);
        mpfr_mul(u, u, bx, MPFR_RNDN);
        mpfr_mul(t, t, by, MPFR_RNDN);
        mpfr_sub(u, u, t, MPFR_RNDN);
        mpfr_div(ay, ay, ax, MPFR_RNDN);
        mpfr_div(u, u, ax, MPFR_RNDN);
        mpfr_swap(x[0], x[1]);
        mpfr_swap(y[0], y[1]);
        mpfr_swap(x[1], x[2]);
        mpfr_swap(y[1], y[2]);
        mpfr_add(x[2], x[1], ay, MPFR_RNDN);
        mpfr_add(y[2], y[1], u, MPFR_RNDN);
        period += dp;
        mpfr_set_prec(t, 53);
        mpfr_sub(t, x[2], x[1], MPFR_RNDN);
        mpfr_prec_t bits = (mpfr_prec_t)(-2 * mpfr_get_exp(t) + 200);
        mpfr_set_prec(t, prec);
        if (bits > prec)
        {
            break;
        }
        mpfr_t cx, cy;
        mpfr_init2(cx, bits);
        mpfr_init2(cy, bits);
        mpfr_set(cx, x[2], MPFR_RNDN);
        mpfr_set(cy, y[2], MPFR_RNDN);
        ok = muatom(period, cx, cy, z);
        mpfr_set(x[2], cx, MPFR_RNDN);
        mpfr_set(y[2], cy, MPFR_RNDN);
        fprintf(stderr, "period %d %s size %.3e\n", period, ok ? "ok" : "not converged",
                mpfr_get_d(z, MPFR_RNDN));
        if (ok)
        {
            mpfr_prec_round(cx, bits_for(z), MPFR_RNDN);
            mpfr_prec_round(cy, bits_for(z), MPFR_RNDN);
            print_nucleus(cx, cy, z, period);
        }
        mpfr_clears(cx, cy, (mpfr_ptr)0);
    }
    for (int k = 0; k < 3; ++k)
    {
        mpfr_clears(x[k], y[k], (mpfr_ptr)0);
    }
    mpfr_clears(ax, ay, bx, by, t, u, z, (mpfr_ptr)0);
    return ok ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "--towards") == 0)
    {
        return towards(argc, argv);
    }
    if (argc > 1 && strcmp(argv[1], "--copy") == 0)
    {
        return copy_nucleus(argc, argv);
    }
    if (argc > 1 && strcmp(argv[1], "--geometric") == 0)
    {
        return geometric(argc, argv);
    }
    if (argc != 5 && argc != 6)
    {
        fprintf(stderr, "usage: %s RE IM RADIUS MAXPERIOD [FACTOR]\n", argv[0]);
        return 1;
    }
    mpfr_t cx, cy, r;
    mpfr_init2(r, 53);
    if (mpfr_set_str(r, argv[3], 10, MPFR_RNDN) != 0 || !radius_is_valid(r))
    {
        fprintf(stderr, "find_view: bad radius %s\n", argv[3]);
        mpfr_clear(r);
        return 1;
    }
    mpfr_prec_t p = precision_for_radius(r) + 8;
    mpfr_init2(cx, p);
    mpfr_init2(cy, p);
    long maxperiod = atol(argv[4]);
    double factor = argc == 6 ? atof(argv[5]) : 4.0;
    if (mpfr_set_str(cx, argv[1], 10, MPFR_RNDN) != 0 ||
        mpfr_set_str(cy, argv[2], 10, MPFR_RNDN) != 0 || maxperiod < 1 || !(factor > 0))
    {
        fprintf(stderr, "find_view: bad arguments\n");
        mpfr_clears(cx, cy, r, (mpfr_ptr)0);
        return 1;
    }
    struct stopwatch *t = stopwatch_new();
    stopwatch_reset(t);
    unsigned period = boxperiod(cx, cy, r, (unsigned)maxperiod);
    fprintf(stderr, "period %u (%.1f s)\n", period, stopwatch_elapsed(t));
    if (period == 0)
    {
        stopwatch_delete(t);
        mpfr_clears(cx, cy, r, (mpfr_ptr)0);
        return 1;
    }
    int ok = muatom((int)period, cx, cy, r);
    fprintf(stderr, "nucleus %s, size %.3e (%.1f s)\n", ok ? "converged" : "not converged",
            mpfr_get_d(r, MPFR_RNDN), stopwatch_elapsed(t));
    stopwatch_delete(t);
    mpfr_mul_d(r, r, factor, MPFR_RNDN);
    // enough digits for the view's own precision
    mpfr_prec_t need = precision_for_radius(r);
    mpfr_prec_round(cx, need, MPFR_RNDN);
    mpfr_prec_round(cy, need, MPFR_RNDN);
    int digits = (int)(need * 0.30103) + 3;
    mpfr_printf("%.*Re +\n%.*Re i\n%.5Re @\n", digits, cx, digits, cy, r);
    printf("period %u\n", period);
    mpfr_clears(cx, cy, r, (mpfr_ptr)0);
    return 0;
}
