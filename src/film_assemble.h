// Assembly of a zoom film from its keyframes on the GPU: every frame is
// resampled from the keyframes it spans (in the log-polar plane, with
// samples x samples samples a pixel), coloured through the one colouring
// stage and averaged in linear light, and handed to the encoder. Only the
// keyframes the frames in hand need are held, each at the level of detail the
// frames can resolve, so a film of any length needs the memory of a few.
#pragma once

#include <stdint.h>

#include <GL/glew.h>

#include "colour.h"
#include "fp32_colour.h"

struct film;
struct options;
struct progress;

// Strips an atlas of keyframes can hold: those of one frame.
enum
{
    film_assemble_max_slots = 32
};

// One keyframe held: where and at which level.
struct film_assemble_slot
{
    int keyframe;      // its index, -1 for none
    int level;         // its texels 2^level of the keyframe's apart
    int row;           // first row in the atlas (strips)
    int width, height; // its size at that level
    bool glitched;     // some of its texels are glitched
};

// A keyframe read and decoded, kept for reuse at another level.
struct film_assemble_cached
{
    int keyframe; // -1 for none
    int width, height;
    float *result; // 4 floats a texel, bottom row first (owned)
    bool glitched; // some texel has a glitch count
    int64_t used;  // when it was last used, for evicting the oldest
};

// Memory the keyframes read may keep for reuse at their next level: room
// for every keyframe a frame needs at common sizes, and at least for a few.
extern const int64_t film_assemble_cache_bytes;

struct film_assemble
{
    const struct film *film;    // the plan (borrowed)
    char *prefix;               // the keyframes are PREFIX_NNNN.exr (owned)
    char *identity;             // the film.* lines every keyframe must carry (owned)
    int width, height;          // frame size
    int samples;                // samples a frame pixel along each axis
    GLuint atlas, flat;         // the strips and the flat keyframe held
    int atlas_rows;
    GLuint raw, coloured, frame; // the frame's samples (raw, coloured) and the frame
    GLuint raw_fbo, frame_fbo;
    GLuint resample, downsample; // programs, built by the first frame
    GLuint vao;
    GLint u_slots, u_first, u_last, u_top, u_strips, u_phase, u_strip_size, u_flat_info,
        u_frame, u_samples, u_depth_exp2, u_samples_down;
    struct fp32_colour colour;  // the colouring stage, drawing into `coloured`
    float thickness;            // 0.5^weight
    bool show_glitches;
    int first, last;            // strips held
    struct film_assemble_slot slots[film_assemble_max_slots];
    struct film_assemble_slot flat_slot; // the flat keyframe held, keyframe -1 for none
    struct film_assemble_cached *cache; // keyframes read (owned)
    int cache_size;
    int64_t clock;              // for the cache's ages
    unsigned char *rgb;         // one frame read back, 3 bytes a pixel, bottom row first
    float *staging;             // one keyframe at a level, for the upload
    size_t staging_floats;
    double load_seconds;        // spent reading keyframes
    int loads;                  // keyframe files read
};

// The memory the assembly of film `f` takes at most: *video bytes of
// textures (the keyframes held, the frame's samples and the frame) and *host
// bytes of system memory (the keyframes read and kept, one upload, one frame).
void film_assemble_bytes(const struct film *f, int64_t *video, int64_t *host);
// Logs those figures beside the other large allocations (INFO); false after
// a FATAL line when they are beyond the video and system memory together.
bool film_assemble_report(const struct film *f);

// Prepares the assembly of the film `f` from the keyframes PREFIX_NNNN.exr
// into frames of f's size, coloured in the look `c` with boundary weight
// `weight` (glitches highlighted when `show_glitches`). Every keyframe must
// carry the film.* lines of `block` (the metadata of one of them; null: those
// the plan writes). Needs the OpenGL context current. False after an ERROR
// line; the record is then ended.
bool film_assemble_begin(struct film_assemble *a, const struct film *f, const char *prefix,
                         const char *block, const struct colour *c, double weight,
                         bool show_glitches);
// Resamples, colours and reads back frame `frame` into a->rgb, reading the
// keyframes it needs that are not held. False after an ERROR line (a keyframe
// missing, unreadable or of another film).
bool film_assemble_frame(struct film_assemble *a, int64_t frame);
// Releases everything; safe on a zeroed record and when called twice.
void film_assemble_end(struct film_assemble *a);

// The metadata block of frame `frame` (its view, then the film's lines): a
// PNG frame is a parameter file of its view. The caller frees it.
char *film_assemble_frame_comment(const struct film *f, int64_t frame);

// Assembles the film `f` from the keyframes PREFIX_NNNN.exr (of the film
// whose keyframe metadata is `block`, as film_assemble_begin) into the film
// file `name` with the options' codec, in the look `c` with boundary weight
// `weight`, showing "frame k of n" on the progress line. False after an ERROR line; no film is then left
// under `name`.
bool film_assemble_run(const struct options *options, const struct film *f, const char *prefix,
                       const char *block, const char *name, const struct colour *c,
                       double weight, bool show_glitches, struct progress *progress);

// The --assemble run: reads the film from its keyframes PREFIX_NNNN.exr
// (every one of them must be there, whole, and of the same film), takes the
// speed, frame size and colouring of the options where they are given and
// the keyframes' otherwise, and assembles it into --film (PREFIX.mp4
// without) on a headless context. Returns the exit status: 0, or 1 after an
// ERROR or FATAL line.
int film_assemble_main(const struct options *options);
