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
