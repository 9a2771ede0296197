// kfr writer: a view as the "Key: value" text that deep-zoom programs
// exchange, which this program loads back as a parameter file.
#pragma once

#include <mpfr.h>

// The text of a kfr file for the view (cx, cy) @ r: "Re:" and "Im:" exactly
// (every digit of the binary numbers, the imaginary part negated as the
// format's axis points down), "Zoom:" (2 / r) with enough digits that 2 /
// zoom rounds back to r, and `iterations` as the iteration limit other
// programs need. Newly allocated; the caller releases it. Null when no
// memory could be had.
char *record_kfr_text(const mpfr_t cx, const mpfr_t cy, const mpfr_t r, long iterations);
// Writes that text to the file `name`. Logs ERROR "couldn't open output file:
// NAME" or "error writing to file: NAME" and returns false on failure; logs
// NOTICE "saved: NAME" on success.
bool record_kfr_write(const char *name, const mpfr_t cx, const mpfr_t cy, const mpfr_t r,
                      long iterations);
