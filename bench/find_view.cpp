// Finds a deep minibrot view with the program's own period search and Newton
// refinement: the lowest period whose nucleus the box of half-side RADIUS
// around the point surrounds, its nucleus and its size, then prints a view of
// the nucleus FACTOR times its size in the olq form the program loads.
// Usage: find_view RE IM RADIUS MAXPERIOD [FACTOR]   (FACTOR default 4)
#include <stdio.h>
#include <stdlib.h>

#include <mpfr.h>

#include "atom.h"
#include "stopwatch.h"
#include "utility.h"

int main(int argc, char **argv)
{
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
