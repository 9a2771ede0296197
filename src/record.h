// Image recording: reads the colour image back from the GPU and writes it as a
// binary PPM file with a comment block.
#pragma once

#include <stddef.h>

struct record
{
    unsigned char *buffer; // read-back area, 3 bytes per pixel; null until the first save
    size_t bytes;          // size of buffer
};

// Starts with no buffer.
void record_begin(struct record *s);
// Releases the buffer; safe on a zeroed record and when called twice.
void record_end(struct record *s);
// Writes the 8-bit RGBA texture bound on texture unit 0, of width x height
// pixels, to the file `name` as PPM with `comment` (lines starting "# ") in the
// header, top row first. Failures are logged at ERROR; success at NOTICE.
void record_do(struct record *s, const char *name, int width, int height, const char *comment);
