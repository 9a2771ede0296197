// Palettes: the record of key colours on a periodic ramp, the built-in ones,
// loading a palette by name or from a file (readers recognised by content),
// and the ramp sampled in OKLab into the texels of the 1-D palette texture.
#pragma once

#include <stddef.h>

enum
{
    palette_max_keys = 1024, // key colours a palette can hold
    palette_name_size = 256, // room for the name, with its NUL
    palette_texels = 1024    // texels of the sampled ramp
};

// A periodic ramp: key colours at positions in [0, 1), sorted; the last blends
// back into the first.
struct palette
{
    char name[palette_name_size];        // built-in name or the file as given
    int count;                           // key colours held, 1..palette_max_keys
    float position[palette_max_keys];    // of each key on the ramp, ascending in [0, 1)
    unsigned char key[palette_max_keys][3]; // sRGB bytes R, G, B
};

// How a reader took a file.
enum palette_read
{
    palette_not_mine = 0, // the text is not in the reader's format
    palette_loaded = 1,   // the palette is filled
    palette_malformed = 2 // the reader's format, but broken: an ERROR line says where
};

// Density and offset a palette file suggests (Kalles Fraktaler's IterDiv and
// ColorOffset), already in this program's units; `has_*` false when absent.
struct palette_extras
{
    bool has_density, has_offset;
    double density, offset;
};

// Fills p with the built-in palette `name` ("grey", "lantern", ...); false
// (p untouched) when there is none of that name.
bool palette_builtin(struct palette *p, const char *name);
// Names of the built-in palettes in their order, for cycling and usage; the
// count through *count.
const char *const *palette_builtin_names(int *count);
// Index of the built-in palette named like p, or -1 for a file's palette.
int palette_builtin_index(const struct palette *p);

// Fills p from `what`: a built-in name, else a file (an Ultra Fractal file may
// be named "file.ugr/Name" to pick a gradient), recognised by content. False
// after an ERROR line naming the file (and line) and what is wrong; p is then
// untouched. `extras` (may be null) receives what the file suggests.
bool palette_load(struct palette *p, const char *what, struct palette_extras *extras);

// Tries every reader on the `length` bytes at `text` (need not end in NUL).
// `file` names the source in ERROR lines; `entry` picks a named gradient (may
// be null). Used by palette_load and the fuzz target.
enum palette_read palette_parse(struct palette *p, const char *text, int length,
                                const char *file, const char *entry,
                                struct palette_extras *extras);

// Sets evenly spaced positions k / count for the `count` keys already stored.
void palette_even(struct palette *p);
// Checks a palette a reader filled: count within range, positions ascending in
// [0, 1). False when not.
bool palette_valid(const struct palette *p);

// Samples the periodic ramp into `texels` RGBA floats (sRGB-encoded, alpha 1):
// texel i holds the ramp at position i / texels, interpolated in OKLab between
// the keys around it.
void palette_sample(const struct palette *p, float *rgba, int texels);

// The keys as text "P:RRGGBB P:RRGGBB ..." (position, hex colour) into `out` of
// `size` bytes; false when it did not fit. palette_keys_parse reads it back
// (false, p untouched, when malformed).
bool palette_keys_string(const struct palette *p, char *out, size_t size);
bool palette_keys_parse(struct palette *p, const char *text, size_t length);

// For the readers: reads an integer at *s (blanks before it skipped) into *out
// and moves *s past it. False after an ERROR line "FILE: line N: ..." when
// there is no number there or it lies outside lo..hi; ``what` names the value ("colour value").
bool palette_read_int(const char *file, int line, const char **s, long lo, long hi,
                      const char *what, long *out);
// For the readers: three integers 0..255 at *s (red, green, blue), as
// palette_read_int reads each.
bool palette_read_rgb(const char *file, int line, const char **s, unsigned char rgb[3]);
// For the readers: one more key colour; false after an ERROR line when the
// palette is full.
bool palette_add_key(struct palette *p, const char *file, int line, const unsigned char rgb[3],
                     float position);

// sRGB-encoded value (0..1) to linear light and back.
double palette_srgb_to_linear(double c);
double palette_linear_to_srgb(double c);
