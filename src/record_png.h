// PNG writer: the colour image as 8-bit RGB with the metadata block in text
// chunks, so that the image is a parameter file of its own view.
#pragma once

// Writes `rgb` (width x height pixels, 3 bytes each, bottom row first as read
// back from the GPU) to the file `name`, top row first. `comment` is a
// metadata block of "# KEY VALUE" lines whose first line holds the view: every
// entry becomes a text chunk under its key, plus "Software" (the program),
// "Title" (the view "X + Y i @ R", which the PNG parameter reader loads) and
// "Comment" (the whole block). Returns false after logging ERROR "couldn't
// open output file: NAME" or "error writing to file: NAME"; logs NOTICE
// "saved: NAME" on success.
bool record_png_write(const char *name, int width, int height, const unsigned char *rgb,
                      const char *comment);
