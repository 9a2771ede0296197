// EXR writer: the colour image as half-float R, G, B in linear light, the raw
// result channels as 32-bit floats, and the metadata block as attributes.
#pragma once

// Writes one image of width x height pixels to the file `name`, top row first.
// `rgb` is the colour image (3 bytes a pixel) and `result` the result texture
// (4 floats a pixel: iteration count, distance estimate, angle, glitch count),
// both bottom row first as read back from the GPU. `comment` is the metadata
// block of "# KEY VALUE" lines; it also decides the channels: "de" only when
// calc.distanceestimate is yes, "glitch" only when calc.perturb is yes.
// Returns false after logging ERROR "couldn't open output file: NAME" or
// "error writing to file: NAME"; logs NOTICE "saved: NAME" on success.
bool record_exr_write(const char *name, int width, int height, const unsigned char *rgb,
                      const float *result, const char *comment);

// An EXR image this program wrote, read back: the raw result channels and the
// metadata block.
struct exr_image
{
    int width, height;
    float *result; // 4 floats a pixel (iters, de, angle, glitch; 0 for an absent
                   // channel), bottom row first as the GPU's result texture
    char *comment; // "# KEY VALUE" lines, the first "# orbitlantern X + Y i @ R"
};

// Reads the file `name`: its one scan-line part's channels iters (required),
// de, angle and glitch, and its string attributes as the metadata block
// ("comments" is the first line; "orbitlantern.version", or "version" in files
// written before, is the key "version"). False after an ERROR line naming the
// file and what is wrong; *image is then empty.
bool record_exr_read(const char *name, struct exr_image *image);
// Releases what record_exr_read allocated; safe on an empty or zeroed record.
void record_exr_image_free(struct exr_image *image);
