// Reader for GIMP .gpl palettes: a "GIMP Palette" header, then "R G B name"
// lines among "Name:", "Columns:" and "#" comment lines.
#pragma once

#include "palette.h"

// Takes text whose first line is "GIMP Palette"; a colour line that is not
// three numbers 0..255, or a file without colours, is malformed (ERROR line
// naming `file` and the line).
enum palette_read palette_gpl(struct palette *p, const char *text, int length, const char *file);
