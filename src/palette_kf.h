// Reader for the palette of Kalles Fraktaler .kfr / .kfp files: the "Colors:"
// list of blue, green, red triples, and IterDiv / ColorOffset.
#pragma once

#include "palette.h"

// Takes text with a "Colors: " line: comma-separated integers 0..255, three a
// key colour in the order blue, green, red (a trailing comma allowed). A count
// that is no multiple of three, a value that is no number or out of range, or
// an empty list is malformed (ERROR line naming `file` and the line).
// "IterDiv: D" (> 0) becomes the density 1 / (16 D) of the linear transfer
// (one palette cycle every 1024 D iterations, as that program spreads it) and
// "ColorOffset: K" the offset K / (key count) cycles, in `extras`.
enum palette_read palette_kf(struct palette *p, const char *text, int length, const char *file,
                             struct palette_extras *extras);
