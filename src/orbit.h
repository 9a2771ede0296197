// The reference orbit of the rebasing path and of the reference search: Z_0 = 0,
// Z_{n+1} = Z_n^2 + P in MPFR, kept as doubles and floatexp numbers, extended
// in pieces of bounded time, with the tests that end it and the period
// candidates the search looks at.
//
// An iteration computes Z^2 as (x + y)(x - y) + 2 x y i: two products, which
// at high precision run on two cores, one on a helper thread that spins
// briefly for its operands and sleeps when none come (between pieces).
//
// The orbit ends (`final`) where a point may safely go on from an earlier
// index: where the reference escapes, where |Z_M| has fallen far below the
// deviations of the pixels nearest to it (`returned`: the reference is a
// nucleus of period M to the view's resolution), or where it has closed the
// attracting cycle that caught it (cycle.h), a `lasso` of period M - wrap
// whose correction Z_M - Z_wrap lies far below the pixel spacing.
#pragma once

#include <stdint.h>

#include <mpfr.h>

#include "cycle.h"
#include "floatexp.h"

struct orbit_helper;

struct ref_orbit
{
    mpfr_t cx, cy, zx, zy;       // reference parameter P, current value Z_length
    mpfr_t sum, diff, re, im;    // scratch of an iteration
    bool numbers;                // the MPFR numbers are initialised
    double *zd;                  // Z_m as doubles at 2 m, 2 m + 1 (owned)
    fecomplex *zfe;              // Z_m as floatexp numbers (owned)
    int64_t length;              // last index M computed
    int64_t capacity;            // values there is room for
    fecomplex dzdc;              // dZ/dc at the last index
    fecomplex multiplier;        // product of 2 Z_k, k = 1 .. length - 1
    double escaperadius2;        // squared escape radius of the pixels
    floatexp end_factor;         // the orbit returns where |Z|^2 < |dZ/dc|^2 end_factor
    bool final;                  // the orbit ends where rebasing is safe
    bool escaped;                // ...because the reference escaped
    bool returned;               // ...because it is back at 0: a nucleus's period
    bool lasso;                  // ...because it closed an attracting cycle
    int64_t wrap;                // index a point at the end goes on at
    fecomplex correction;        // with a lasso Z_M - Z_wrap, rounded once
    double correction_d[2];      // the same as doubles
    struct cycle_watch watch;    // looks for the cycle as the orbit grows
    bool watching;               // the watch's numbers are initialised
    floatexp ball;               // radius of the disc whose period is sought (0: none)
    int64_t candidate;           // last index n where |Z_n| < ball |dZ_n/dc|, else 0
    bool spread;                 // the disc's image has grown beyond any period's
    struct orbit_helper *helper; // the second core's thread, or null
    bool parallel;               // the precision is high enough to use it
    double seconds;              // time spent extending since the start
    bool out_of_memory;          // the arrays could not grow (logged once)
};

// Precision from which an iteration's two products run on two cores.
extern const mpfr_prec_t ref_orbit_parallel_bits;

// Creates the MPFR numbers; the arrays come with the first extension.
void ref_orbit_begin(struct ref_orbit *o);
// Releases everything, the helper thread too; safe on a zeroed record.
void ref_orbit_end(struct ref_orbit *o);
// Starts the orbit of P = (px, py) afresh at the precision of px: Z_0 = 0.
// `end_factor` is as in the record; the lasso's correction must lie within
// `lasso_tolerance` (part by part); a non-zero `ball` asks for the period
// candidates of the disc of that radius around P.
void ref_orbit_start(struct ref_orbit *o, const mpfr_t px, const mpfr_t py, double escaperadius2,
                     floatexp end_factor, floatexp lasso_tolerance, floatexp ball);
// Extends the orbit towards index `target` for at most `seconds` of wall
// time; stops early where it ends, where memory runs out (then `target` is
// lowered to the length and out_of_memory set, with an ERROR line) and,
// with a ball, right after a new period candidate. Returns true when the
// length reached the target or the orbit ended.
bool ref_orbit_extend(struct ref_orbit *o, int64_t *target, double seconds);
// Runs the products of the orbit just started on two cores or on one,
// whatever its precision (for tests and benchmarks).
void ref_orbit_parallel(struct ref_orbit *o, bool on);
// Exchanges two orbits wholesale (their numbers, arrays and helpers).
void ref_orbit_swap(struct ref_orbit *a, struct ref_orbit *b);
