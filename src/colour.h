// The colouring description beside the view: palette, method, transfer,
// density and offset, shading layers, light, interior colour and samples;
// filled from the command line and from image metadata, written as colour.*
// metadata keys.
//
// The formulas, for an escaped pixel of smooth count n > 0 (the result
// texture's iters), distance estimate d in pixels and final angle a:
//   transfer   linear: t = density * n / 64 + offset
//              log:    t = density * log2(1 + n) + offset
//   method     smooth: base = ramp(fract(t))
//              decomposition: base = ramp(fract(t + 0.5)) where a < 0
//              fieldlines: base = ramp(fract(t)) * (0.2 + 0.8 s), with
//                s = smoothstep(0, 0.25, |fract(4 a / 2 pi + 0.5) - 0.5|)
//   DE layer   k = tanh(clamp(d * 0.5^weight / 2, 0, 4)) (the neighbour
//              estimate without distance estimates); base *= 1 + (k - 1) de
//   slope      g = gradient of n over the neighbouring pixels (central
//              differences, one-sided at edges and next to unescaped
//              pixels); the surface's height is 16 n, so N = normalize(-16 g,
//              1); L from azimuth and elevation;
//              f = clamp(dot(N, L) / L.z, 0, 2); base *= 1 + (f - 1) slope
// Interior pixels (n <= 0) take the interior colour. All of this works on
// sRGB-encoded values; samples are averaged in linear light.
#pragma once

#include "palette.h"

struct metadata;

enum colour_method
{
    colour_smooth = 0,        // palette by smooth count
    colour_decomposition = 1, // binary decomposition by the final angle's sign
    colour_fieldlines = 2     // field lines from the final angle
};

enum colour_transfer
{
    colour_linear = 0,
    colour_log = 1
};

// Bits of colour.given: the fields the command line set, which metadata read
// afterwards leaves alone.
enum
{
    colour_given_palette = 1 << 0,
    colour_given_method = 1 << 1,
    colour_given_transfer = 1 << 2,
    colour_given_density = 1 << 3,
    colour_given_offset = 1 << 4,
    colour_given_de = 1 << 5,
    colour_given_slope = 1 << 6,
    colour_given_light = 1 << 7,
    colour_given_interior = 1 << 8,
    colour_given_samples = 1 << 9
};

struct colour
{
    struct palette palette;
    enum colour_method method;
    enum colour_transfer transfer;
    double density;         // palette cycles per unit of the transfer
    double offset;          // palette cycles added
    double de;              // strength of the distance-estimate layer (1: as before palettes)
    double slope;           // strength of the slope shading (0: off)
    double light_azimuth;   // degrees anticlockwise from the image's right
    double light_elevation; // degrees above the image plane
    float interior[3];      // sRGB-encoded colour of unescaped pixels
    int samples;            // jittered samples a pixel (window: 0 without end)
    unsigned given;         // colour_given_* bits
};

// The default look: palette "grey", smooth, linear, density 1, offset 0, DE
// layer 1, no slope, light from the upper left (135, 45), interior orange
// (1, 0.7, 0), one sample. Its images are those of the program before palettes.
void colour_init(struct colour *c);
// True when every field but `given` and the palette's name equals the default.
bool colour_is_default(const struct colour *c);
// Copies everything.
void colour_copy(struct colour *c, const struct colour *from);

// Reads the colour option at argv[i] with its values. Returns how many
// arguments it used, 0 when argv[i] is no colour option, -1 after a FATAL line
// (a malformed palette file: its ERROR lines first). Sets the `given` bit.
int colour_option(struct colour *c, int argc, char **argv, int i);

// Adds the colour.* keys (beyond the older colour.distanceestimate,
// colour.weight and colour.showglitches) to the list, unless the look is the
// default one, whose images carry none of them.
void colour_metadata(const struct colour *c, struct metadata *m);
// Reads colour.* keys from a metadata block ("# KEY VALUE" lines) into the
// fields the command line did not set. Returns false after an ERROR line naming
// `source` and the key when a value is malformed (c is then partly set).
bool colour_from_metadata(struct colour *c, const char *block, const char *source);

// The usage lines of the colour options, in order; their count in *count.
const char *const *colour_usage_lines(int *count);
