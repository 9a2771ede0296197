// Detection of the attracting cycle that catches a reference orbit (design
// in cycle.h).
#include "cycle.h"

#include <math.h>

void cycle_watch_begin(struct cycle_watch *w, mpfr_prec_t prec, floatexp tol)
{
    mpfr_inits2(prec, w->x, w->y, (mpfr_ptr)0);
    mpfr_inits2(prec + 1, w->dx, w->dy, (mpfr_ptr)0);
    w->kept = 0;
    w->kd[0] = 0;
    w->kd[1] = 0;
    w->tol = tol;
    w->tol_d = fe_to_double(tol);
}

void cycle_watch_end(struct cycle_watch *w)
{
    mpfr_clears(w->x, w->y, w->dx, w->dy, (mpfr_ptr)0);
}

// False only when the values rounded to z and k (complex, as doubles) are
// surely not within tol of each other part by part: each part of a floatexp
// complex is within 2^-53 of the larger part of its value.
static bool near_as_doubles(const double z[2], const double k[2], double tol)
{
    double slack = tol + 0x1p-50 * (fabs(z[0]) + fabs(z[1]) + fabs(k[0]) + fabs(k[1]));
    return fabs(z[0] - k[0]) <= slack && fabs(z[1] - k[1]) <= slack;
}

// True when the cycle through z[0], ..., z[p - 1] is attracting: the
// product of 2 z_i, in floatexp numbers since it can leave the double range.
static bool attracting(const fecomplex *z, int64_t p)
{
    fecomplex product = fec_from_doubles(1, 0);
    for (int64_t i = 0; i < p; ++i)
    {
        product = fec_mul(product, fec_make(2 * z[i].x, 2 * z[i].y, z[i].e));
    }
    return fe_cmp(fec_norm(product), fe_from_double(1)) < 0;
}

bool cycle_watch_returned(struct cycle_watch *w, const mpfr_t zx, const mpfr_t zy)
{
    // exact wherever it matters: values this close of one sign differ by a
    // number of their own precision
    mpfr_sub(w->dx, zx, w->x, MPFR_RNDN);
    mpfr_sub(w->dy, zy, w->y, MPFR_RNDN);
    return fe_cmp_abs(fe_from_mpfr(w->dx), w->tol) < 0 &&
           fe_cmp_abs(fe_from_mpfr(w->dy), w->tol) < 0;
}

int64_t cycle_watch_next(struct cycle_watch *w, int64_t m, const mpfr_t zx, const mpfr_t zy,
                         const fecomplex *z)
{
    int64_t found = 0;
    double d2[2] = {fe_to_double(fec_real(z[m])), fe_to_double(fec_imag(z[m]))};
    if (w->kept > 0 && near_as_doubles(d2, w->kd, w->tol_d))
    {
        if (cycle_watch_returned(w, zx, zy) && attracting(z + w->kept, m - w->kept))
        {
            found = m - w->kept;
        }
    }
    if (!found && (w->kept == 0 || m == 2 * w->kept))
    {
        mpfr_set(w->x, zx, MPFR_RNDN);
        mpfr_set(w->y, zy, MPFR_RNDN);
        w->kd[0] = d2[0];
        w->kd[1] = d2[1];
        w->kept = m;
    }
    return found;
}
