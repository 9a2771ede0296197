// Zoom sequencer: frames that close in on a centre, halving the radius from
// one frame to the next.
#pragma once

#include <mpfr.h>

struct zoom
{
    mpfr_t centerx, centery; // centre of every frame
    mpfr_t radius;           // radius of the current frame
    int frame;               // current frame from 0; -1 before the first
    int zoom_frames;         // number of frames
};

// Sets up `frames` frames about the given centre (copied at its precisions),
// starting from radius 256; no frame is selected yet.
void zoom_begin(struct zoom *zoom, int frames, const mpfr_t centerx, const mpfr_t centery);
// Selects the next frame (radius halved) and logs it; false when there is none,
// leaving the last frame's view in place.
bool zoom_next(struct zoom *zoom);
// Releases the view numbers; safe on a zeroed record and when called twice.
void zoom_end(struct zoom *zoom);
