// Reader for the view in the comment line of PPM images this program writes.
#pragma once

#include <mpfr.h>

// Accepts a buffer whose first line is exactly "P6" and whose second line is
// "# orbitlantern X + Y i @ R" with a valid radius R.
bool parse_ppm(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);

// The metadata block of such a PPM: its comment lines ("# KEY VALUE", the
// first "# orbitlantern ..."), as a new text the caller frees; null when the
// buffer is no PPM of this program.
char *parse_ppm_metadata(const char *source, int length);
