// Reader for the view in the parameter record that Fractint stores in an
// application extension ("fractint001") of its GIF images.
#pragma once

#include <mpfr.h>

struct parse_report;

// Searches the `length` bytes at `source` for Fractint records of a
// Mandelbrot type and accepts the first whose frame (with its third corner,
// when the record has one) gives a usable radius and a finite centre. The
// centre gets 53 bits from the record's doubles, or the radius's centre
// precision from the file's extended-precision corners when they agree with
// the doubles. Records of other types and unusable frames add their reason to
// `report` (may be null).
bool parse_gif(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz,
               parse_report *report);
