// Reader for the three-line view printout the render engine logs: the real
// part tagged "+", the imaginary part tagged "i" and the radius tagged "@".
#pragma once

#include <mpfr.h>

// Accepts text with all three tagged value lines (the last of each counts)
// and a valid radius.
bool parse_olq(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
