// Reader for the view in the comment line of PPM images this program writes.
#pragma once

#include <mpfr.h>

// Accepts a buffer whose first line is exactly "P6" and whose second line is
// "# orbitlantern X + Y i @ R" with a valid radius R.
bool parse_ppm(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
