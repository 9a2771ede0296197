// The render engine: the record holding every GPU resource and stage of one
// image, and the life of those resources (creation, sizing, release).
#pragma once

#include <stdint.h>

#include <GL/glew.h>

#include "completion.h"
#include "display.h"
#include "fp32_colour.h"
#include "direct_stages.h"
#include "fp32_fillc.h"
#include "fpxx_approx.h"
#include "fpxx_bla.h"
#include "fpxx_init.h"
#include "fpxx_step.h"
#include "pingpong.h"
#include "points.h"
#include "ref_search.h"
#include "ref_set.h"
#include "render_options.h"
#include "stopwatch.h"

struct render;
struct shared_reference;

// The next step of the current render; f is null when no step is pending.
struct idlefunc_t
{
    void (*f)(struct render *);
};

struct render
{
    bool begun;                    // resources exist; render_begin does nothing
    struct render_options options; // the engine's copy of the current options
    idlefunc_t idle;               // next step to run
    double escaperadius2;          // squared escape radius, 2^19 ln 2
    GLuint rgb_tex;                // colour image (unit 0)
    GLuint tex;                    // result texture (unit 1)
    GLuint tex2;                   // seed texture (unit 2)
    GLuint fbo;                    // renders into tex and tex2
    GLuint active_count;           // live (unescaped) points of the pass
    struct points points;          // per-pixel point state and the covered area
    int chunk_iterations;          // iterations of a chunk of the current method
    int next_rect;                 // first rectangle of the covered area still to run
    int64_t chunk_live;            // points iterating at the start of the chunk
    int64_t chunk_proven;          // points proven interior in the chunk's draws so far
    int chunk_weight;              // the chunk's iterations in units of the first chunk's
    // When set, asked after each draw over the whole covered area whether the
    // chunk needs more such draws before it is reported
    bool (*chunk_unfinished)(struct render *);
    double slice_work[pingpong_kinds]; // pixel-iterations a step, per kind of step
    enum pingpong_kind slice_kind; // kind of the steps of the current pass
    bool short_draws;              // a key waits for the draw under way (the window)
    GLuint proven_interior;        // points of this pass proven interior so far
    struct fp32_fillc fp32_fillc;
    struct fp32_colour fp32_colour;
    struct direct_init direct_init[2];       // seeding, by precision
    struct direct_step direct_step[2];       // iteration, by precision
    struct fpxx_init fpxx_init;
    struct fpxx_approx fpxx_approx;
    struct fpxx_step fpxx_step;
    struct fpxx_bla fpxx_bla;       // the rebasing path
    int pass;                       // index of the current pass, 0 for the first
    struct ref_set *refs;           // references used so far (owned), or null
    struct ref_search search;       // the search for the first reference of a view
    bool reference_adopt;           // the pass takes over the search's orbit (its reference's)
    struct completion completion;   // convergence of the current pass
    struct completion completion2;  // convergence across perturbation passes
    int last_active_count;          // points seeded by the previous pass
    bool view_interior;             // the view lies in the cardioid or the period-2 disc
    int64_t reference_nucleus;      // the first reference is the nucleus of this period, else 0
    int reference_period;           // of the first reference when it repeats, else 0
    double reference_periodic_from; // iteration from which it repeats
    bool done;                      // the current pass has finished
    bool all_done;                  // the image has finished
    bool aborted;                   // stopped by the user or the time limit
    bool timeout;                   // the time limit was reached
    struct stopwatch *render_time;  // time since the image was started (owned)
    bool out_of_memory;             // the last reshape ran out of GPU memory
    int tex_width, tex_height;      // the size the per-pixel textures were made for
    bool result_logged;             // the current image's result line is written
    bool options_initialised;       // `options` holds initialised numbers
    int64_t deadline;               // counter reading ending the image's budget (0: none)
    bool failed;                    // part of the image was left out (memory, time): never "ok"
    double largest_iterations;      // of the last image whose result line was written
    bool filled;                    // the first pass has cleared the result texture
    bool composed;                  // the window's last frame shows every step so far
    int64_t slices;                 // iteration steps run (pingpong_slice_done)
    struct display display;         // the interactive window's frames
    // No window shows the frames (a headless context): the colour image is
    // made as always, but not drawn into the default framebuffer.
    bool offscreen;
    // The image cannot be made: a program it needs failed to build, or the
    // reference orbit could not grow. It ends at once with the verdict
    // "error" and is not saved.
    bool broken;
    int shader_failures_seen;       // shader_failures when the image was checked last
    // Anti-aliasing (render_do with colour.samples other than 1): the images
    // of a view's jittered samples, averaged in linear light after colouring.
    bool resampling;                // this image is a further sample of the view just rendered:
                                    // its reference and orbit are reused, its progress not shown
    bool quiet;                     // this image writes no result line
    int samples_accumulated;        // samples in the colour stage's accumulator
    int sample_index;               // jitter index of the latest sample
    struct colour accum_look;       // the look the accumulated samples were coloured in
    double accum_weight;
    bool accum_glitches;
    struct shared_reference *shared; // borrowed: the reference of a series of images, or null
};

// Creates every texture, buffer, query and stage program (double precision
// ones only when FP64 is set). Does nothing when `begun` is set; clear it on a
// fresh record before the first call. GL failures are logged, not fatal.
void render_begin(struct render *s);

// (Re)allocates the per-pixel storage when the size differs from the one it
// was last made for; returns true if it did. Sets out_of_memory (and logs FATAL) when
// the GPU could not hold it.
bool render_reshape(struct render *s, int new_width, int new_height);

// Releases everything render_begin created; safe on a zeroed record, on one
// whose begin stopped part way, and when called twice. Leaves `begun` set.
void render_end(struct render *s);

// Logs the engine's view and, for perturbation, the newest reference; `t`
// names the method.
void printlocation(struct render *s, const char *t);

// The largest width and height the GPU can draw in one viewport and hold in
// one texture.
int render_size_limit(void);

// True when a width x height image fits the GPU's texture and viewport limits;
// otherwise logs FATAL naming the size and the limit, with the --tile options
// (for a run of tiled_cols x tiled_rows tiles) that render the same image in
// tiles the GPU can draw, and returns false.
bool render_size_supported(int width, int height, int tiled_cols, int tiled_rows);

// The same for the window: true when a width x height window fits the GPU's
// viewport and texture limits; otherwise logs FATAL, with the --tile options
// for an image of that size, and returns false.
bool render_window_supported(int width, int height);

// Index of the last perturbation pass: the image ends after it whatever its
// glitches ("too many passes"). 1000; tests lower it (globals.cpp).
extern int render_last_pass;

struct poll;

enum render_result
{
    render_complete = 0, // finished and displayed (converged or out of time)
    render_aborted = 1   // abandoned: the view changed or the window is closing
};

// Renders, or goes on rendering, the image described by render_options,
// consulting the poller between GPU steps. With render_options->colour.samples
// K other than 1 the view is rendered K times with jittered sub-pixel offsets
// (in the window: after the centre sample, while nothing changes, up to K or
// without end for 0; in batch runs the jittered ones first and the centre one
// last, so that the result texture and result line are those of the centre
// sample) and the colour image is the mean of their colours in linear light.
enum render_result render_do(struct render *render, struct render_options *render_options,
                             struct poll *poll);
// Brings the options in (restarting when needed) and runs steps until none is
// pending or the poller interrupts. Always returns false.
bool render_calculate(struct render *s, const struct render_options *o, struct poll *poll);
// Copies the options in; returns true when the image had to be restarted.
bool render_update_options(struct render *s, const struct render_options *o);
// Colours the result texture of the image described by `o` into the colour
// image and draws the window's frame: the image alone, or in the interactive
// window the image's known pixels over the kept frame (display.h), into the
// window's back buffer only when `present`.
void render_compose(struct render *s, const struct render_options *o, bool present);
// Colours and presents the image and, when no step is pending, finishes the
// pass (result line, next perturbation pass). Returns true while work is pending.
bool render_display(struct render *s, const struct render_options *o, struct poll *poll);
// Starts a new image from pass 0.
void render_start(struct render *s, const struct render_options *o);
// Starts the next pass of a perturbation image.
void render_cont(struct render *s);
// Sub-pixel offset of sample k in pixels: (0, 0) for k = 0, then the R2
// low-discrepancy sequence in [-0.5, 0.5)^2.
void render_jitter(int k, float *dx, float *dy);
// First step of every pass: fill, then the method's start.
void fpX_start(struct render *s);
