// Deep-zoom figures of one view on the CPU: the first reference as the
// perturbation driver chooses it (ref_search.h), the
// reference orbit's time, the bilinear table's build time and size, and, over
// a grid of sample pixels iterated with rebasing and table steps, the average
// loop turns (table steps plus plain iterations) per pixel against the average
// iterations per pixel, and how many of the turns are plain iterations and how
// long the table steps are. Figures to track, not a test.
// Usage: bench_deep FILE WIDTH HEIGHT [GRID_STEP [MAXITER]]
#include <stdio.h>
#include <stdlib.h>

#include <thread>
#include <vector>

#include "../tests/oracle/perturb_oracle.h"
#include "bla.h"
#include "logging.h"
#include "parse.h"
#include "ref_search.h"
#include "render_options.h"
#include "stopwatch.h"
#include "utility.h"

int main(int argc, char **argv)
{
    log_target = stderr;
    log_level = LOG_WARN;
    if (argc < 4 || argc > 6)
    {
        fprintf(stderr, "usage: %s FILE WIDTH HEIGHT [GRID_STEP [MAXITER]]\n", argv[0]);
        return 1;
    }
    int width = atoi(argv[2]), height = atoi(argv[3]);
    int grid = argc > 4 ? atoi(argv[4]) : 10;
    int maxiter = argc > 5 ? atoi(argv[5]) : 2000000;
    if (width < 1 || height < 1 || grid < 1 || maxiter < 1)
    {
        fprintf(stderr, "bench_deep: bad size, grid step or iteration limit\n");
        return 1;
    }
    mpfr_t cx, cy, r;
    mpfr_inits2(53, cx, cy, r, (mpfr_ptr)0);
    if (!load_parameter_file(argv[1], cx, cy, r))
    {
        mpfr_clears(cx, cy, r, (mpfr_ptr)0);
        return 1;
    }
    struct stopwatch *t = stopwatch_new();

    // the first reference, as the driver picks it
    stopwatch_reset(t);
    struct render_options ro;
    render_options_init(&ro);
    ro.width = width;
    ro.height = height;
    mpfr_set_prec(ro.centerx, mpfr_get_prec(cx));
    mpfr_set_prec(ro.centery, mpfr_get_prec(cx));
    mpfr_set(ro.centerx, cx, MPFR_RNDN);
    mpfr_set(ro.centery, cy, MPFR_RNDN);
    mpfr_set(ro.radius, r, MPFR_RNDN);
    struct ref_search search;
    ref_search_begin(&search);
    ref_search_start(&search, &ro, true, oracle::er2, fe_from_double(0));
    while (!ref_search_step(&search, 1.0))
    {
    }
    double search_seconds = stopwatch_elapsed(t);
    unsigned period = search.nucleus ? (unsigned)search.period : 0;
    mpfr_t x, y;
    mpfr_inits2(mpfr_get_prec(search.x), x, y, (mpfr_ptr)0);
    mpfr_set(x, search.x, MPFR_RNDN);
    mpfr_set(y, search.y, MPFR_RNDN);
    ref_search_end(&search);
    render_options_end(&ro);
    mpfr_prec_t prec = mpfr_get_prec(x);
    stopwatch_reset(t);
    // a nucleus's orbit returns to 0 after its period: rebasing there loses
    // nothing, so one period serves every pixel; any other orbit runs until
    // the reference escapes or the limit
    int length = period && (int)period < maxiter ? (int)period : maxiter;
    oracle::orbit o = oracle::reference(x, y, prec, length);
    double reference_seconds = stopwatch_elapsed(t);

    // |c| reaches the image corners
    mpfr_t cmax;
    mpfr_init2(cmax, 53);
    mpfr_mul_d(cmax, r, 1.01 * hypot((double)width / height, 1.0), MPFR_RNDU);
    floatexp fcmax = fe_from_mpfr(cmax);
    mpfr_clear(cmax);
    bool use_double = bla_double_suffices(fcmax);
    // the tolerance the engine gives the image's table
    double tolerance = bla_tolerance(2.0 / height, 1.01 * hypot((double)width / height, 1.0));
    bla_table table;
    bool built = use_double ? bla_build_double(&table, o.zd.data(), o.length, fe_to_double(fcmax),
                                               true, tolerance, 0, 0)
                            : bla_build_floatexp(&table, o.zfe.data(), o.length, fcmax, true,
                                                 tolerance, 0, 0);
    if (!built)
    {
        fprintf(stderr, "bench_deep: no table (orbit of %d iterations)\n", o.length);
        return 1;
    }

    // the sample pixels' offsets from the reference
    std::vector<oracle::dc> cd;
    std::vector<fecomplex> cf;
    mpfr_t px, py;
    mpfr_inits2(prec, px, py, (mpfr_ptr)0);
    for (int j = grid / 2; j < height; j += grid)
    {
        for (int i = grid / 2; i < width; i += grid)
        {
            pixel_coordinate(px, py, width, height, cx, cy, r, i + 0.5, j + 0.5);
            mpfr_prec_round(px, prec, MPFR_RNDN);
            mpfr_prec_round(py, prec, MPFR_RNDN);
            mpfr_sub(px, px, x, MPFR_RNDN);
            mpfr_sub(py, py, y, MPFR_RNDN);
            cd.push_back(oracle::dc{mpfr_get_d(px, MPFR_RNDN), mpfr_get_d(py, MPFR_RNDN)});
            cf.push_back(fec_from_mpfr(px, py));
        }
    }
    mpfr_clears(px, py, (mpfr_ptr)0);
    long e = mpfr_get_exp(r);
    double sd = ldexp(1.0, (int)e);
    fecomplex sf = fec_make(0.5, 0.0, e + 1);
    size_t n = cd.size();
    std::vector<oracle::pixel> out(n);
    stopwatch_reset(t);
    int threads = (int)std::thread::hardware_concurrency();
    threads = threads < 1 ? 1 : threads > 8 ? 8 : threads;
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; ++k)
    {
        pool.emplace_back([&, k]() {
            for (size_t q = (size_t)k; q < n; q += (size_t)threads)
            {
                out[q] = use_double ? oracle::with_table(o, &table, cd[q], maxiter, true,
                                                         oracle::dc{sd, 0})
                                    : oracle::with_table(o, &table, cf[q], maxiter, true, sf);
            }
        });
    }
    for (std::thread &th : pool)
    {
        th.join();
    }
    double pixel_seconds = stopwatch_elapsed(t);
    double steps = 0, plain = 0, iterations = 0, escaped = 0, rebases = 0, unfinished = 0;
    int maxn = 0;
    for (const oracle::pixel &p : out)
    {
        steps += (double)p.steps;
        plain += (double)p.plain;
        iterations += p.n;
        escaped += p.escaped;
        rebases += p.rebases;
        unfinished += p.unfinished;
        if (p.escaped && p.n > maxn)
        {
            maxn = p.n;
        }
    }
    mpfr_printf("%s: radius %.3Re, reference period %u (search %.2f s), orbit %d iterations "
                "in %.2f s\n",
                argv[1], r, period, search_seconds, o.length, reference_seconds);
    printf("  table: %s, %d levels, %lld entries, %.1f MB as textures, built in %.3f s\n",
           use_double ? "double" : "floatexp", table.levels, (long long)table.entries,
           bla_texture_bytes(&table) / 1e6, table.seconds);
    printf("  %zu sample pixels (every %d-th of %dx%d): %.1f %% escaped, %.1f %% beyond the "
           "orbit, max %d iterations\n",
           n, grid, width, height, 100.0 * escaped / (double)n, 100.0 * unfinished / (double)n,
           maxn);
    printf("  average per pixel: %.0f iterations, %.0f steps (%.1fx fewer), %.1f rebases; "
           "CPU %.2f s on %d threads\n",
           iterations / (double)n, steps / (double)n, iterations / (steps > 0 ? steps : 1),
           rebases / (double)n, pixel_seconds, threads);
    // where the turns go: a point far from the reference for the table's
    // tolerance iterates plainly until it rebases or escapes
    double table_steps = steps - plain;
    printf("  of the steps: %.0f table steps of %.1f iterations on average, %.0f plain "
           "iterations (%.1f %% of the steps)\n",
           table_steps / (double)n,
           table_steps > 0 ? (iterations - plain) / table_steps : 0.0, plain / (double)n,
           100.0 * plain / (steps > 0 ? steps : 1));
    bla_table_end(&table);
    stopwatch_delete(t);
    mpfr_clears(cx, cy, r, x, y, (mpfr_ptr)0);
    return 0;
}
