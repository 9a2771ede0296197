// Reader for kfr parameter text: "Re: ", "Im: " and "Zoom: " lines.
#pragma once

#include <mpfr.h>

struct parse_report;

// Accepts text with all three keys (the last of each counts) whose radius
// 2 / zoom is valid. The format's imaginary axis points down, so cy = -Im,
// unless "ImagPointsUp: " is non-zero. Refuses, with the reason in `report`
// (may be null), a "FractalType: " other than 0 or a "Power: " other than 2;
// warns that "Rotate: " other than 0 and "Ratio: " other than 360 or 1 are
// not reproduced.
bool parse_kfr(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz,
               parse_report *report);
