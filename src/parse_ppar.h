// Readers for Fractint parameter files, in the "corners=" and in the
// "center-mag=" form.
#pragma once

#include <mpfr.h>

// Reads the first "corners=" line, xmin/xmax/ymin/ymax: the centre is the
// middle of the corners, the radius half the height. Declines an invalid
// radius or corners that are not finite numbers.
bool parse_ppar_corners(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);

// Reads the first "center-mag=" line, x/y/magnification: the radius is
// 1 / magnification, further fields are ignored with a DEBUG warning.
bool parse_ppar_center(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
