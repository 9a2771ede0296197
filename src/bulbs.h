// Whole views inside the two components of the interior whose boundaries are
// known in closed form: the main cardioid and the period-2 disc.
#pragma once

#include <mpfr.h>

// True when every point of the view (centre cx + i cy, radius the half
// height, width x height pixels) lies in the main cardioid or in the
// period-2 disc, with margins for the rounding of the test; false when that
// is not certain (a view across or near a boundary, or one wider than
// 1e-6, where a test per pixel does the job).
bool view_inside_bulbs(mpfr_srcptr cx, mpfr_srcptr cy, mpfr_srcptr radius, int width, int height);
