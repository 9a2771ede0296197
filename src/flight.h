// A flight from one view to another in a given time: the radius changes
// geometrically and the target point glides to the centre of the window, so
// that it keeps a steady path on screen while the view zooms.
#pragma once

#include <mpfr.h>

struct flight
{
    bool active;                       // a flight is under way
    mpfr_t from_x, from_y, from_r;     // the view it started from
    mpfr_t to_x, to_y, to_r;           // the view it ends at, exactly
    double log2_ratio;                 // log2(to_r / from_r)
    double start, seconds;             // when it started and how long it takes
};

// Starts a flight from one view to another at time `start` (seconds on any
// clock that `flight_view` is given too), lasting `seconds`. The numbers are
// copied at their own precisions; both radii must be valid.
void flight_begin(struct flight *f, const mpfr_t from_x, const mpfr_t from_y, const mpfr_t from_r,
                  const mpfr_t to_x, const mpfr_t to_y, const mpfr_t to_r, double start,
                  double seconds);
// Ends the flight and releases its numbers; safe on a zeroed record and when
// called twice.
void flight_end(struct flight *f);
// Writes the view at time `now` into cx, cy, r: the centre at the precision
// it needs to tell the pixels of a `height` pixels high window apart, at the
// end the target exactly. Returns true once the end is reached.
bool flight_view(const struct flight *f, double now, int height, mpfr_t cx, mpfr_t cy, mpfr_t r);
