// Detection of the attracting cycle that catches a reference orbit: a
// reference inside a hyperbolic component but not at its nucleus never comes
// back to 0, yet its orbit settles on the component's cycle, so that from
// some iteration n on Z_{n + p} and Z_n agree to any tolerance one likes.
//
// Method: Brent's cycle search with a tolerance. The value at the latest
// power-of-two index s (1, 2, 4, ...) is kept in MPFR and every later value
// up to index 2 s is compared with it; the first one within the tolerance of
// it, at m, gives the period p = m - s and the start n = s. The comparison
// runs in MPFR only where the values as doubles agree to about their
// rounding, so an orbit that never closes costs a few double operations an
// iteration. A return counts only when the cycle it closes is attracting:
// the product of 2 Z_i over one turn, the multiplier, is below 1 in modulus,
// so the orbit keeps closing on the cycle and does not just pass near a
// repelling one.
#pragma once

#include <stdint.h>

#include <mpfr.h>

#include "floatexp.h"

struct cycle_watch
{
    mpfr_t x, y, dx, dy; // the kept value Z_s; the difference, scratch
    int64_t kept;        // its index s, 0 before the first
    double kd[2];        // Z_s as doubles
    floatexp tol;        // both parts of Z_m - Z_s below it count as a return
    double tol_d;        // the same as a double (0 below the double range)
};

// Starts a watch for orbits computed at precision `prec` with tolerance tol.
void cycle_watch_begin(struct cycle_watch *w, mpfr_prec_t prec, floatexp tol);
// Releases the MPFR numbers.
void cycle_watch_end(struct cycle_watch *w);
// True when (zx, zy) lies within the tolerance of the kept value Z_s (part
// by part), leaving the difference in w->dx, w->dy; after a return found by
// cycle_watch_next the kept value is the one it returned to.
bool cycle_watch_returned(struct cycle_watch *w, const mpfr_t zx, const mpfr_t zy);
// Feeds Z_m (m = 1, 2, ... in turn; zx, zy in MPFR, z the orbit as floatexp
// numbers from index 0 to m at least). Returns the period p when Z_m closes
// an attracting cycle within the tolerance, the orbit repeating from index
// m - p on, and leaves Z_m - Z_{m - p} in w->dx, w->dy (exact where the
// parts are not both within the tolerance of 0); returns 0 otherwise.
int64_t cycle_watch_next(struct cycle_watch *w, int64_t m, const mpfr_t zx, const mpfr_t zy,
                         const fecomplex *z);
