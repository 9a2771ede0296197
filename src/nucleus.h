// Newton's method for the nucleus of a period near a reference whose orbit is
// already computed, in perturbation around that orbit: doubles where the
// view's numbers fit them, floatexp numbers below, never MPFR.
//
// The nucleus c* of period p solves W_p(c*) = 0, W_n the orbit of c. With
// c = P + d (P the orbit's parameter) the orbit is W_n = Z_m + z, the
// deviation z iterated as the rendering does (z -> 2 Z_m z + z^2 + d) and
// rebased onto Z_0 when |W| < |z| or at the end of the orbit, and the
// derivative J = dW/dc follows along (J -> 2 W J + 1). A Newton step
// d -= W_p / J_p costs p iterations of those numbers. The deviations keep
// their relative precision, so d comes out within about p 2^-53 |d| of the
// nucleus's offset, far below a pixel for any view and period.
//
// At the end the component's size is estimated as 1 / |J_p L|, L the product
// of 2 W_k for k = 1 .. p - 1 (with J_p = L times the sum of the inverse
// partial products, that is the usual 1 / |beta L^2|).
#pragma once

#include <stdint.h>

#include "floatexp.h"

struct ref_orbit;

enum nucleus_status
{
    nucleus_running, // more steps to go
    nucleus_found,   // converged: d is the nucleus's offset, size its estimate
    nucleus_failed   // diverged, left the limit, or out of steps
};

struct nucleus_search
{
    int64_t period;     // p
    bool fe;            // floatexp numbers (else doubles)
    fecomplex d;        // the offset of the estimate from the orbit's parameter
    floatexp limit;     // an estimate farther than this from P fails
    floatexp tolerance; // a Newton change below this ends the search
    int steps;          // Newton steps taken
    // the iteration of the current step, resumable
    int64_t n, m;       // iterations done, reference index
    fecomplex z, j, l;  // deviation, derivative, product of 2 W
    double zd[2], jd[2], ld[2]; // the same in doubles
    int64_t l_shift;    // binary exponent taken out of ld to keep it in range
    floatexp size;      // the size estimate, when found
    double seconds;     // time spent
};

// Starts a search for the nucleus of `period` from d = 0 (the orbit's
// parameter), in floatexp numbers when `fe`.
void nucleus_start(struct nucleus_search *s, int64_t period, floatexp limit, floatexp tolerance,
                   bool fe);
// Runs the search on the orbit `o` (of at least one index) until it ends or
// the counter reading `deadline` (stopwatch.h) passes.
enum nucleus_status nucleus_run(struct nucleus_search *s, const struct ref_orbit *o,
                                int64_t deadline);
