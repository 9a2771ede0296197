// Reader for Fractint / Iterated Dynamics .map palettes: one "R G B" line a
// key colour, anything after the third number a comment.
#pragma once

#include "palette.h"

// Takes text whose first non-blank line starts with a number; every
// non-blank line must then hold three numbers 0..255 (malformed otherwise,
// with an ERROR line naming `file` and the line).
enum palette_read palette_map(struct palette *p, const char *text, int length, const char *file);
