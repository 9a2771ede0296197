// Reference finder of the perturbation method: judges a finished pass and
// places the next reference in the worst glitch not yet used.
#pragma once

#include <mpfr.h>

#include "ref_set.h"

enum find_ref_t
{
    find_ref_failure = -1, // still too glitched, every candidate already used
    find_ref_complete = 0, // good enough: no new reference needed
    find_ref_success = 1   // a new reference was put at the head of refs
};

// Reads the result texture bound on unit 1 (width x height, the given view),
// logs the glitched share at INFO and, when it exceeds max_glitch percent,
// inserts the centre of the worst glitched pixel that is not yet in refs
// (its point in the exponential map when `expmap`: a film keyframe).
// find_ref_failure too when the read-back cannot be allocated (logged).
enum find_ref_t find_ref(struct ref_set *refs, int width, int height, const mpfr_t centerx,
                         const mpfr_t centery, const mpfr_t radius, double max_glitch,
                         bool expmap = false);
