// The search for the minibrot nearest a point of the view, in slices that
// each end by a deadline, so that the window stays live while it runs: the
// point's own orbit first (a point inside a component is caught by its cycle,
// whose period is the component's), else period detection by the box method
// in squares around the point growing from a few pixels to the whole view;
// then Newton's method to the nucleus of that period, at the precision a view
// of the minibrot's size needs, and the minibrot's size.
#pragma once

#include <stdint.h>

#include <mpfr.h>

#include "atom.h"
#include "cycle.h"
#include "floatexp.h"

enum minibrot_status
{
    minibrot_working = 0, // not finished: call minibrot_run again
    minibrot_found = 1,   // the nucleus, its period and size are in the record
    minibrot_none = 2     // no minibrot in the view
};

struct minibrot
{
    int phase;                     // what runs next (minibrot.cpp)
    mpfr_t px, py;                 // the point searched around
    mpfr_t view_x, view_y, view_r; // the view searched
    int width, height;             // its size in pixels
    unsigned maxperiod;            // longest period looked for
    // the point's orbit
    mpfr_t zx, zy, t0, t1;
    fecomplex *orbit;              // z_0 .. z_m as floatexp numbers (owned)
    int64_t m;                     // iterations done
    struct cycle_watch watch;
    bool watching;                 // `watch` holds numbers
    unsigned escaped_at;           // iteration at which the point escaped, 0 if not
    // the boxes
    double box_pixels;             // half-side of the current box in pixels
    double box_limit;              // the largest box reaches every edge of the view
    struct boxperiod_search box;
    bool boxing;                   // `box` holds numbers
    // Newton's method and the size, at precision `prec`
    unsigned period;               // of the nucleus looked for
    mpfr_prec_t prec;
    mpfr_t nx, ny;                 // the nucleus estimate
    mpfr_t ax, ay, dx, dy, s0, s1; // f^i(0) and its derivative, scratch
    unsigned i;                    // iterations done of the current turn
    int steps;                     // Newton steps at this precision
    fecomplex l, b;                // the size estimate's product and sum
    mpfr_t size;                   // the minibrot's size (53 bits), once found
};

// Starts a search around (x, y) in the width x height view of centre
// (cx, cy) and radius r, for periods up to `maxperiod`.
void minibrot_begin(struct minibrot *m, const mpfr_t x, const mpfr_t y, const mpfr_t cx,
                    const mpfr_t cy, const mpfr_t r, int width, int height, unsigned maxperiod);
// Releases everything; safe on a zeroed record and when called twice.
void minibrot_end(struct minibrot *m);
// Runs the search until it is finished or `deadline` (a counter reading,
// stopwatch.h; 0 for none) has passed. On minibrot_found the nucleus is
// (m->nx, m->ny), of period m->period, and m->size its size.
enum minibrot_status minibrot_run(struct minibrot *m, int64_t deadline);

// The size estimate of a minibrot from the orbit of its nucleus c of period
// p: with z_j = f^j(0), l = prod 2 z_j and b = sum 1 / (prod_{k<=j} 2 z_k)
// over j = 1 .. p-1, size = 1 / |b l^2|. For tests and the search.
floatexp minibrot_size_estimate(fecomplex l, fecomplex b);
