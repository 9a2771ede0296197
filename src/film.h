// The plan of a zoom film: a zoom at constant exponential speed from a start
// radius down to the view, its frames and their times, and the keyframes it
// is made from. The keyframes are strips of the exponential map (utility.h,
// expmap_unit), one for each ring between two radii a halving apart, from the
// ring that holds the corners of the first frame down to the ring just outside
// the view's radius, then one flat square image of the disc inside that radius
// (the last). Keyframe 0 is the outermost ring: the one the film needs first.
#pragma once

#include <stdint.h>

#include <mpfr.h>

struct film
{
    mpfr_t centerx, centery;       // centre of every frame
    mpfr_t radius;                 // radius of the last frame: the view
    double depth;                  // halvings from the first frame's radius to the last's
    int width, height;             // frame size
    int samples;                   // samples a frame pixel the keyframes are made for
    double fps;                    // frames a second
    double halving_time;           // film seconds a halving of the radius
    int strip_width, strip_height; // size of the strips of the exponential map
    int flat_size;                 // side of the square keyframe of the innermost disc: the
                                   // disc's diameter is flat_size - 2 of its pixels
    int strips;                    // keyframes of the exponential map
    int keyframes;                 // all keyframes: the strips and the flat one
    int64_t frames;                // frames of the film
};

// Largest number of keyframes a film may have (halvings from its start to
// its view): far beyond the depth any view has.
extern const int film_max_keyframes;

// The radius (53 bits, rounded up) of a frame about (cx, cy) of aspect
// `aspect` (width / height) that shows the whole Mandelbrot set with a margin.
void film_whole_set_radius(mpfr_t radius, const mpfr_t cx, const mpfr_t cy, double aspect);

// Plans the film about (cx, cy) from the radius `start` down to `radius`, of
// width x height frames at `fps` frames a second and `halving_time` seconds
// a halving, with keyframes for `samples` samples a frame pixel. False after
// a FATAL line when `start` is smaller than the radius, a speed or the size is
// not positive, or the strips would be wider than `max_size` pixels (the
// GPU's limit); the record is then ended. The numbers are copied.
bool film_begin(struct film *f, const mpfr_t cx, const mpfr_t cy, const mpfr_t radius,
                const mpfr_t start, int width, int height, int samples, double fps,
                double halving_time, int max_size);
// The same for a film `depth` halvings deep (as its keyframes record it).
bool film_begin_depth(struct film *f, const mpfr_t cx, const mpfr_t cy, const mpfr_t radius,
                      double depth, int width, int height, int samples, double fps,
                      double halving_time, int max_size);
// Releases the numbers; safe on a zeroed record and when called twice.
void film_end(struct film *f);

// Halvings from frame `frame`'s radius down to the view's: depth at frame 0,
// 0 at the last frame, falling linearly in between.
double film_frame_depth(const struct film *f, int64_t frame);
// The radius of frame `frame` (at the view radius's precision); exactly the
// view's at the last frame.
void film_frame_radius(const struct film *f, int64_t frame, mpfr_t radius);

// True when keyframe k is a strip of the exponential map (false for the flat
// one, the last).
bool film_keyframe_is_strip(const struct film *f, int k);
// The inner radius of strip k: the view's radius times 2^(strips - 1 - k)
// (exactly, at its precision). The flat keyframe's "inner radius" is the
// view's radius, the radius of the disc it covers (its own radius, half its
// side, is a pixel more).
void film_keyframe_inner_radius(const struct film *f, int k, mpfr_t r);

// The level at which frame `frame` samples keyframe k: its pixels taken 2^level
// apart, as far apart as the frame's own samples can still tell (0: all of
// them). For strips it falls by one at every halving of the frame's corner
// radius, for the flat keyframe at every halving of the frame's radius.
int film_keyframe_level(const struct film *f, int k, int64_t frame);

// The keyframes that frame `frame` samples: *first to *last (inclusive). The
// frame needs the strips from the one holding its corners inward down to
// those a sample of the frame can still resolve, and the flat keyframe once
// its disc is resolved too.
void film_frame_keyframes(const struct film *f, int64_t frame, int *first, int *last);
