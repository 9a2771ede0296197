// Driver of the perturbation method: prepares each pass relative to the
// current reference and advances all live points one chunk per idle step.
#pragma once

#include <stdint.h>

#include <mpfr.h>

#include "floatexp.h"

struct render;

// A reference kept for a series of images about one centre (the keyframes of
// a film): it is searched for once, in the series' deepest view, and then
// serves every perturbation image of the series; on the rebasing path its
// orbit (the search's own when the reference is the view's centre) is kept
// from image to image, grows as the images need it and ends where the finest
// image of the series needs it to, so that each image renders as it would
// with the same orbit computed afresh.
struct shared_reference
{
    bool found;                      // x, y hold the reference
    mpfr_t x, y;                     // the reference
    int64_t period;                  // the period of the nucleus the search found, or 0
    bool nucleus;                    // ... and the reference is that nucleus
    int caught_period;               // without rebasing: the period of the cycle that
    double caught_from;              // caught the reference's orbit, and where, or 0
    mpfr_t centerx, centery, radius; // the view searched in
    int width, height;               // its size in pixels
    floatexp spacing;                // the finest pixel spacing of the series
    double search_seconds;           // the search took
};

// Starts a series about the view (copied) of width x height pixels, the one
// the reference is searched in, whose finest pixel spacing is `spacing`.
void shared_reference_begin(struct shared_reference *r, const mpfr_t centerx, const mpfr_t centery,
                            const mpfr_t radius, int width, int height, floatexp spacing);
// Releases the numbers; safe on a zeroed record and when called twice.
void shared_reference_end(struct shared_reference *r);

// Prepares the current pass: on the first pass of a view creates the reference
// set with the first reference (nucleus near the centre, or the centre pixel),
// then seeds, runs the series approximation, starts the stages and the
// completion trackers, and installs fpxx_pingpong as the idle step.
void fpxx_start(struct render *s);
// One idle step: one chunk of perturbed iteration and its partition; ends the
// pass (idle null, done set) when no point is left or the tracker converged.
void fpxx_pingpong(struct render *s);
