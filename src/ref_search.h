// The first reference of a perturbation view, found in slices of bounded time
// so that the window is polled in between at any depth.
//
// The search follows the orbit of the centre pixel's point, which serves as
// the reference when no nucleus is taken, so that its cost is never lost:
// along it, the period candidates are the indices n at which the disc of
// the view's radius around the point, mapped linearly by dZ_n/dc, covers 0
// (orbit.h), until that image spreads beyond any period's, the orbit ends,
// or the longest period searched is passed. A candidate whose component,
// estimated from the centre's own orbit, would be far below a pixel is
// passed over (a view whose exterior is all there is pays for no Newton
// search); any other starts Newton's method in perturbation around that
// orbit (nucleus.h). A nucleus within the view whose component is at least
// a fraction of a pixel becomes the reference; a centre whose orbit is
// itself back at 0 there already is one.
//
// Budget: Newton's method may take as long as the centre's orbit has taken
// so far, plus a small allowance for views whose orbits cost next to
// nothing. A nucleus as reference costs one more orbit of its period, which
// is what the centre's orbit cost to get there; taking it pays when the
// pixels would need the centre's orbit at least a period further, as they
// do around any visible component; a search that has spent its budget ends
// with the centre.
#pragma once

#include <stdint.h>

#include <mpfr.h>

#include "nucleus.h"
#include "orbit.h"

struct render_options;

struct ref_search
{
    struct ref_orbit orbit;      // the centre's orbit
    struct nucleus_search newton;
    bool newton_running;         // a Newton search is under way
    int64_t max_period;          // longest period searched
    bool follow_cycle;           // a centre's orbit goes on to the cycle that catches it
    bool any_size;               // a nucleus is taken however small its component
    bool following;              // ...and is doing so
    floatexp pixel;              // pixel spacing of the view
    floatexp limit;              // farthest offset of a nucleus taken
    double allowance;            // seconds Newton may take beyond the orbit's
    bool done;                   // the result below is settled
    // the result
    mpfr_t x, y;                 // the reference
    bool numbers;                // x and y are initialised
    bool nucleus;                // it is a nucleus (of `period`)
    bool centre;                 // it is the centre pixel's point, orbit.cx + i orbit.cy
    int64_t period;              // of the nucleus, else 0
    int candidates;              // period candidates seen
    int newtons;                 // Newton searches run
    double seconds;              // wall time of the whole search
};

// Creates the numbers; safe to end after a failure part way.
void ref_search_begin(struct ref_search *s);
// Releases everything; safe on a zeroed record.
void ref_search_end(struct ref_search *s);
// Starts the search for the view `o` from the centre pixel's point (moved
// onto the real axis when the view is centred on it), on the rebasing path's
// terms or, without `rebase`, on those of the path with one reference a pass
// (where any nucleus found is taken, its orbit never escaping, and a centre's
// orbit goes on until it ends or reaches the longest period, for the cycle
// that may catch it).
void ref_search_start(struct ref_search *s, const struct render_options *o, bool rebase,
                      double escaperadius2);
// Goes on with the search for about `seconds` of wall time; returns true
// once the result is settled (then the record's x, y, nucleus, period hold
// it and, when `centre`, `orbit` is the reference's orbit as far as it got).
bool ref_search_step(struct ref_search *s, double seconds);
