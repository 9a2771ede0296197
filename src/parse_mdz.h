// Readers for mdz parameter text, in the corners form (precision, aspect,
// xmin, xmax, ymax) and in the centre form (size, aspect, cx, cy).
#pragma once

#include <mpfr.h>

// Reads "precision ", "aspect ", "xmin ", "xmax " and "ymax " lines: the
// centre gets the file's precision (at least 53 bits; above 1,000,000 or not a
// number declines) and the radius (xmax - xmin) / (2 aspect) must be valid.
bool parse_mdz_corners(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);

// Reads "size ", "aspect ", "cx " and "cy " lines: the radius is
// |size / (2 aspect)| and must be valid.
bool parse_mdz_center(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
