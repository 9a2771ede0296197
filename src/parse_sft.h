// Reader for sft parameter text: "r=", "i=" and "s=" lines.
#pragma once

#include <mpfr.h>

// Accepts text with all three keys (the last of each counts) whose radius,
// the "s=" value, is valid.
bool parse_sft(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
