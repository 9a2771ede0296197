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
