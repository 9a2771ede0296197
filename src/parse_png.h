// Reader for the view in the text chunks of PNG images: a "Software" chunk
// naming this program and a "Title" chunk "X + Y i @ R".
#pragma once

#include <mpfr.h>

// Walks the chunks of the `length` bytes at `source` (zero bytes allowed) and
// accepts once the software matched and the first title holds a view with a
// valid radius. Chunks that run past the end of the buffer decline.
bool parse_png(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);

// The metadata block of a PNG this program wrote: its "Comment" text chunk,
// as a new text the caller frees; null when there is none or the software is
// not this program.
char *parse_png_metadata(const char *source, int length);
