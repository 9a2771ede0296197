// Readers for Fractint parameter files: entries ("name { ... }") of
// whitespace-separated key=value tokens, and plain files whose lines start with
// "corners=" or "center-mag=".
#pragma once

#include <mpfr.h>

struct parse_report;

// Reads a Fractint parameter file. A file with entries loads its first entry
// of a Mandelbrot type (type=mandel or mandelfp, or no type) that has a usable
// view (the last corners= or center-mag= token of the entry), or with `entry`
// only the entry of that name; every entry passed over adds its reason to
// `report` (may be null). A file without entries is read by the two line
// readers below, corners first. A rotated, skewed or stretched frame is
// loaded upright with its centre and height, after a WARN line.
bool parse_ppar(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz,
                const char *entry, parse_report *report);

// Reads the first "corners=" line, xmin/xmax/ymin/ymax: the centre is the
// middle of the corners, the radius half the height. Declines an invalid
// radius or corners that are not finite numbers.
bool parse_ppar_corners(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);

// Reads the first "center-mag=" line, x/y/magnification: the radius is
// 1 / magnification, further fields are ignored with a DEBUG warning.
bool parse_ppar_center(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
