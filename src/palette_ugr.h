// Reader for Ultra Fractal .ugr / .gradient files: blocks "Name { ... }"
// whose "gradient:" section holds "index=I color=C" pairs on a 400-step ring,
// C packed as R + 256 G + 65536 B.
#pragma once

#include "palette.h"

// Takes text with a block header ("Name {") and a "gradient:" line. Loads the
// first block's gradient, or with `entry` the block of that name (compared
// without regard to case). An index outside 0..399, a colour outside
// 0..16777215, a colour without an index, a named block that is missing or a
// gradient without colours is malformed (ERROR line naming `file` and line).
enum palette_read palette_ugr(struct palette *p, const char *text, int length, const char *file,
                              const char *entry);
