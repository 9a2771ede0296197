// Period detection by the box method and Newton refinement of a nucleus.
#pragma once

#include <stdint.h>

#include <mpfr.h>

// z = z^2 + c, with t0 and t1 for the squares.
void square_add(mpfr_t zx, mpfr_t zy, const mpfr_t cx, const mpfr_t cy, mpfr_t t0, mpfr_t t1);

// 1 when the segment a-b crosses the positive real axis, else 0.
int crosses_positive_real_axis(const mpfr_t ax, const mpfr_t ay, const mpfr_t bx,
                               const mpfr_t by);
// 1 when the quadrilateral a-b-c-d-a winds an odd number of times around 0.
int surrounds_origin(const mpfr_t ax, const mpfr_t ay, const mpfr_t bx, const mpfr_t by,
                     const mpfr_t cx, const mpfr_t cy, const mpfr_t dx, const mpfr_t dy);
// 1 when the orbit value (x, y) counts as escaped (|x| or |y| >= 1024, or not
// a finite number).
int did_escaped(const mpfr_t x, const mpfr_t y);
// Lowest period (at most maxperiod) whose nucleus the square of half-side r
// around (cx, cy) surrounds; 0 when none is found or a corner escapes.
unsigned boxperiod(const mpfr_t cx, const mpfr_t cy, const mpfr_t r, unsigned maxperiod);
// boxperiod that also gives up (returning 0, with *late set) once `deadline`
// has passed, a counter reading of stopwatch.h; 0 for none. `late` may be null.
unsigned boxperiod_until(const mpfr_t cx, const mpfr_t cy, const mpfr_t r, unsigned maxperiod,
                         int64_t deadline, bool *late);
// The box method's search in a form that can run in slices: the four corner
// orbits and the period reached.
struct boxperiod_search
{
    mpfr_t zx[4], zy[4]; // corner orbits, counter-clockwise from the lower left
    mpfr_t bx[4], by[4]; // the corners
    mpfr_t t0, t1;       // scratch
    unsigned p;          // iterations done
    unsigned maxperiod;  // the search ends there
    unsigned period;     // the period found, 0 for none
    bool finished;       // found, a corner escaped, or maxperiod reached
};
// Starts the search of boxperiod for the square of half-side r around (cx, cy),
// at the centre's precision.
void boxperiod_begin(struct boxperiod_search *b, const mpfr_t cx, const mpfr_t cy, const mpfr_t r,
                     unsigned maxperiod);
// Runs the search until it is finished (true; the period, or 0, in b->period)
// or `deadline` (a counter reading, 0 for none) has passed (false).
bool boxperiod_run(struct boxperiod_search *b, int64_t deadline);
// Releases the search's numbers.
void boxperiod_end(struct boxperiod_search *b);

// Refines (x, y) to the nucleus of the given period and writes the component
// size into z. Returns 1 when every Newton search converged, 0 otherwise (the
// last estimates are still written). Also fails when the size would need a
// working precision beyond 64 times that of x (a zero size, for one), when
// period < 1, or when x has fewer than 34 bits (then only z is set, to NaN).
int muatom(int period, mpfr_t x, mpfr_t y, mpfr_t z);
// muatom that also gives up once `deadline` (as for boxperiod_until) has
// passed, checked between and within its Newton steps: it then returns -1,
// leaves x and y as they were and sets z to NaN.
int muatom_until(int period, mpfr_t x, mpfr_t y, mpfr_t z, int64_t deadline);
