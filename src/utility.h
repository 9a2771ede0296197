// View geometry: pixel positions to points of the plane, and the precision a
// view needs.
#pragma once

#include <mpfr.h>

// Returns the larger of the two values.
int max(int a, int b);

// Initialises `to` at the precision of `from` with its value.
void number_init_copy(mpfr_t to, const mpfr_t from);
// Gives `to` the precision and the value of `from` (which may be `to`).
void number_copy(mpfr_t to, const mpfr_t from);

// Mantissa bits needed to tell neighbouring pixels apart for a view of this
// radius shown `height` pixels high (may be negative for huge radii).
int pxbits(const mpfr_t radius, double height);

// Writes into x, y the point at pixel position (i, j) of a width x height image
// of the given view; x and y get the centre's precision plus 8 bits. x and y
// must not alias the view numbers.
void pixel_coordinate(mpfr_t x, mpfr_t y, int width, int height, const mpfr_t centerx,
                      const mpfr_t centery, const mpfr_t radius, double i, double j);

// The exponential map of a width x height keyframe strip: pixel (x, y), y
// counted from the bottom row, is the point centre + r0 exp(y ln2 / height +
// 2 pi i x / width), a ring from r0 to 2 r0. In units of the radius such an
// image carries, r0 width / (pi height) (so that 2 radius / height is the
// spacing of its innermost row, as in a flat image), that point's offset from
// the centre is expmap_scale(width, height) 2^(y / height) (cos, sin)(2 pi x
// / width). Writes the offset, in those units, into *ux, *uy; the quarter
// turns are exact, so pixels on the axes through the centre lie exactly on them.
void expmap_unit(int width, int height, int x, int y, double *ux, double *uy);
// width / (pi height): the innermost radius r0 of the strip in units of its radius.
double expmap_scale(int width, int height);
// The bound of |offset| over the strip, in the same units: twice the scale.
double expmap_reach(int width, int height);
// The bound of |offset| from the centre over a width x height image in units
// of its radius: to a corner of a flat view, to the outer ring of a strip.
double view_reach(int width, int height, bool expmap);

// Writes into x, y the point at pixel (i, j) (j counted from the top row, as
// in pixel_coordinate) of a width x height exponential-map strip of the given
// centre and radius; the precisions are those of pixel_coordinate.
void expmap_coordinate(mpfr_t x, mpfr_t y, int width, int height, const mpfr_t centerx,
                       const mpfr_t centery, const mpfr_t radius, int i, int j);

// Clears an MPFR number of a record and zeroes it; a zeroed number (of a
// record that was never begun, or cleared before) is left alone.
void number_clear(mpfr_t x);

// True exactly when the radius is finite, non-zero and positive.
bool radius_is_valid(const mpfr_t radius);

// Precision for the centre of a view of this (valid) radius: at least 53 bits.
mpfr_prec_t precision_for_radius(const mpfr_t radius);

// Bits beyond those of pxbits that a centre this far from 0 needs: the binary
// exponent of the larger of |cx|, |cy| less 2 (0 for centres within 4 of 0,
// where pxbits already has room).
int center_extra_bits(const mpfr_t cx, const mpfr_t cy);

// Mantissa bits needed to tell neighbouring pixels apart at the centre of the
// view: pxbits plus center_extra_bits. The radius must be valid.
int view_bits(const mpfr_t cx, const mpfr_t cy, const mpfr_t radius, double height);

// True when neighbouring pixels of a view this deep are closer than the
// smallest normal double: offsets held in doubles cannot tell them apart.
bool view_too_deep(const mpfr_t radius, int height);

// Distance between neighbouring pixel centres of a view of this radius shown
// `height` pixels high, in double (0 when it underflows).
double pixel_spacing(const mpfr_t radius, int height);

// Closeness threshold of the periodicity check for this pixel spacing: a
// thousandth of it, but never below `noise`, the rounding noise of the
// number format.
double periodicity_threshold(double spacing, double noise);
