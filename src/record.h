// Image recording: reads the colour image (and, for EXR, the result texture)
// back from the GPU and writes it as a PPM, PNG or EXR file with the metadata.
#pragma once

#include <stddef.h>

// File format of every image a run saves.
enum record_format
{
    record_ppm = 0, // binary PPM with the metadata as comment lines
    record_png = 1, // 8-bit RGB PNG with the metadata as text chunks
    record_exr = 2  // half-float RGB plus the raw result channels, metadata as attributes
};

struct record
{
    unsigned char *buffer;      // read-back area, 3 bytes per pixel; null until the first save
    size_t bytes;               // size of buffer
    enum record_format format;  // format of every save; record_begin chooses PPM
    float *result;              // EXR only: read-back of the result texture, 4 floats per pixel
    size_t result_bytes;        // size of result
};

// Starts with no buffers, writing PPM.
void record_begin(struct record *s);
// Releases the buffers; safe on a zeroed record and when called twice.
void record_end(struct record *s);
// Writes the 8-bit RGBA texture bound on texture unit 0, of width x height
// pixels, to the file `name` in the record's format with the metadata block
// `comment` (lines "# KEY VALUE", the first "# orbitlantern X + Y i @ R"), top
// row first. EXR also reads the result texture on unit 1. Failures are logged
// at ERROR (and return false); success at NOTICE.
bool record_do(struct record *s, const char *name, int width, int height, const char *comment);

// The format's name, which is also its file name extension ("ppm", "png", "exr").
const char *record_format_name(enum record_format format);
// Reads a format name; false (and *format untouched) when it is none of them.
bool record_format_parse(const char *name, enum record_format *format);
// The file name extension of the record's format.
const char *record_extension(const struct record *s);

// One "# KEY VALUE" line of a metadata block, pointing into the block.
struct record_entry
{
    const char *key;
    size_t key_length;
    const char *value; // up to the end of the line
    size_t value_length;
};
// Reads the entry of the line at *pos and moves *pos to the next line; false
// at the end of the block. A line without a blank gives an empty value.
bool record_next_entry(const char **pos, struct record_entry *entry);
// True when the entry's key is `key`.
bool record_entry_is(const struct record_entry *entry, const char *key);
// Copies the value of the first entry `key` of the block into `out` (cut to
// `size` with its NUL); false, with `out` untouched, when there is none.
bool record_block_value(const char *block, const char *key, char *out, size_t size);
