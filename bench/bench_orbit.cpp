// Time per iteration of the reference orbit at 1,000, 10,000 and 100,000 bits
// (or the precisions given): the loop of the build before (x^2 and y^2
// squared, x y multiplied, on one core, the values stored as doubles and
// floatexp numbers as it did), and the orbit module on one core and with an
// iteration's two products on two cores, each the median of five timings.
// Figures to track, not a test; the machine may be shared.
// Usage: bench_orbit [BITS...]
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "floatexp.h"
#include "logging.h"
#include "orbit.h"
#include "stopwatch.h"

// A point near the period-3 minibrot's boundary whose orbit stays bounded.
static const char *point_x = "-1.75487766624669276004950889635852869189460661777279";
static const char *point_y = "1.0e-7";

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The loop the rebasing path ran before: three products on one core.
static double before(mpfr_prec_t bits, int64_t n)
{
    mpfr_t cx, cy, zx, zy, t1, t2;
    mpfr_inits2(bits, cx, cy, zx, zy, t1, t2, (mpfr_ptr)0);
    mpfr_set_str(cx, point_x, 10, MPFR_RNDN);
    mpfr_set_str(cy, point_y, 10, MPFR_RNDN);
    mpfr_set_zero(zx, 1);
    mpfr_set_zero(zy, 1);
    std::vector<double> zd((size_t)(2 * n + 2));
    std::vector<fecomplex> zfe((size_t)(n + 1));
    struct stopwatch *w = stopwatch_new();
    stopwatch_reset(w);
    for (int64_t m = 1; m <= n; ++m)
    {
        mpfr_sqr(t1, zx, MPFR_RNDN);
        mpfr_sqr(t2, zy, MPFR_RNDN);
        mpfr_mul(zy, zx, zy, MPFR_RNDN);
        mpfr_mul_2ui(zy, zy, 1, MPFR_RNDN);
        mpfr_add(zy, zy, cy, MPFR_RNDN);
        mpfr_sub(zx, t1, t2, MPFR_RNDN);
        mpfr_add(zx, zx, cx, MPFR_RNDN);
        zd[(size_t)(2 * m)] = mpfr_get_d(zx, MPFR_RNDN);
        zd[(size_t)(2 * m + 1)] = mpfr_get_d(zy, MPFR_RNDN);
        zfe[(size_t)m] = fec_from_mpfr(zx, zy);
    }
    double t = stopwatch_elapsed(w) / (double)n;
    stopwatch_delete(w);
    mpfr_clears(cx, cy, zx, zy, t1, t2, (mpfr_ptr)0);
    return t;
}

// The orbit module, its helper thread used when `parallel`.
static double module(mpfr_prec_t bits, int64_t n, bool parallel)
{
    struct ref_orbit o;
    ref_orbit_begin(&o);
    mpfr_t x, y;
    mpfr_inits2(bits, x, y, (mpfr_ptr)0);
    mpfr_set_str(x, point_x, 10, MPFR_RNDN);
    mpfr_set_str(y, point_y, 10, MPFR_RNDN);
    // no ending but escape: nothing returns to 0, no lasso is looked for
    ref_orbit_start(&o, x, y, 1e300, fe_from_double(0), fe_from_double(0), fe_from_double(0));
    ref_orbit_parallel(&o, parallel);
    int64_t target = n;
    struct stopwatch *w = stopwatch_new();
    stopwatch_reset(w);
    while (!ref_orbit_extend(&o, &target, 1.0))
    {
    }
    double t = stopwatch_elapsed(w) / (double)o.length;
    stopwatch_delete(w);
    mpfr_clears(x, y, (mpfr_ptr)0);
    ref_orbit_end(&o);
    return t;
}

int main(int argc, char **argv)
{
    log_target = stderr;
    log_level = LOG_WARN;
    std::vector<long> precisions;
    for (int k = 1; k < argc; ++k)
    {
        precisions.push_back(atol(argv[k]));
    }
    if (precisions.empty())
    {
        precisions = {1000, 10000, 100000};
    }
    printf("two cores from %ld bits in the program\n", (long)ref_orbit_parallel_bits);
    for (long bits : precisions)
    {
        if (bits < 53)
        {
            fprintf(stderr, "bench_orbit: %ld bits is below a double's\n", bits);
            return 1;
        }
        // about a second of work at each precision
        int64_t n = bits <= 2000 ? 200000 : bits <= 20000 ? 20000 : 1000;
        std::vector<double> a, b, c;
        for (int run = 0; run < 5; ++run)
        {
            a.push_back(before(bits, n));
            b.push_back(module(bits, n, false));
            c.push_back(module(bits, n, true));
        }
        printf("%7ld bits: before %8.2f us, one core %8.2f us, two cores %8.2f us an iteration "
               "(%.2fx the time before)\n",
               bits, 1e6 * median(a), 1e6 * median(b), 1e6 * median(c),
               median(c) / median(a));
    }
    return 0;
}
