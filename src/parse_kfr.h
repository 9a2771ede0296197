// Reader for kfr parameter text: "Re: ", "Im: " and "Zoom: " lines.
#pragma once

#include <mpfr.h>

// Accepts text with all three keys (the last of each counts) whose radius
// 2 / zoom is valid. The format's imaginary axis points down, so cy = -Im.
bool parse_kfr(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
