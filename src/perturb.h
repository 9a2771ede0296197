// Driver of the perturbation method: prepares each pass relative to the
// current reference and advances all live points one chunk per idle step.
#pragma once

#include <mpfr.h>

#include "atom.h"
#include "cycle.h"
#include "floatexp.h"

struct render;

// The search for the first reference of a view, run in slices between the
// steps so that the window stays live at any depth: period detection over
// the view around the centre pixel, then Newton's method to that nucleus.
// The watch for an attracting cycle that catches the reference's orbit.
struct caught_search
{
    bool active;              // the numbers below are initialised
    mpfr_t zx, zy, t1, t2;
    struct cycle_watch watch;
    fecomplex *z;             // the orbit so far (owned; null when no memory)
    int64_t m;                // iterations done
    int64_t period;           // the cycle's, once found
};

struct reference_search
{
    bool active;                 // the numbers below are initialised
    int phase;                   // what runs next (perturb.cpp)
    mpfr_t x, y, r;              // the reference so far, and the size found
    struct boxperiod_search box; // while phase is the box method's
    struct muatom_search newton; // while phase is Newton's
    struct caught_search caught; // without a nucleus, on the non-rebasing path
    unsigned period;             // found by the box method, 0 for none
    bool nucleus;                // (x, y) is the nucleus of that period
    bool late;                   // the image's time budget ended the search
};

// Releases a search that did not finish (a new view, the end of the run);
// safe on a zeroed record and when called twice.
void reference_search_end(struct reference_search *r);

// Prepares the current pass: on the first pass of a view creates the reference
// set with the first reference (nucleus near the centre, or the centre pixel),
// searched for in slices of one idle step each, then seeds, runs the series approximation, starts the stages and the
// completion trackers, and installs fpxx_pingpong as the idle step.
void fpxx_start(struct render *s);
// One idle step: one chunk of perturbed iteration and its partition; ends the
// pass (idle null, done set) when no point is left or the tracker converged.
void fpxx_pingpong(struct render *s);
