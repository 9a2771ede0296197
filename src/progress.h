// Progress of a run: a status line on standard error, redrawn in place on a
// terminal, for batch runs, and the same text in the window title for
// interactive ones. Fed by the pass control after every step and by the loops.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include <GLFW/glfw3.h>
#include <mpfr.h>

#include "logging.h"
#include "stopwatch.h"

struct progress
{
    FILE *stream;                // status line target, or null for none
    bool in_place;               // the stream is a terminal: redraw the line in place
    GLFWwindow *window;          // window whose title shows the progress, or null
    int frames, rows, cols;      // shape of the run; images = frames x rows x cols
    int frame, row, col;         // position of the current image, from 0
    int finished;                // images finished so far
    double finished_seconds;     // their time together
    int pass;                    // pass index of the last report, from 0
    long live;                   // points still iterating at the last report
    long pixels;                 // pixels of the current image
    double image_seconds;        // time the current image has taken at the last report
    bool done;                   // the current image is finished
    bool timed_out;              // ... because its time budget ran out
    struct stopwatch *run_time;  // since progress_begin (owned)
    struct stopwatch *last_draw; // since the last status line or title (owned)
    bool drawn;                  // something was shown since the current image began
    const char *unit;            // what the images are called when not "image" (film keyframes)
    long frames_total;           // frames of a film being assembled, 0 otherwise
    long frames_done;            // ... of which finished
    char view[64];               // the title's depth and method, empty for none
    char note[64];               // what the window is busy with besides, empty for none
};

// Sets up reporting to `stream` (null: no status line; `in_place` when it is
// a terminal) and to the title of `window` (null: none) for a run of `frames`
// x `rows` x `cols` images; interactive runs pass 0 frames.
void progress_begin(struct progress *p, FILE *stream, bool in_place, GLFWwindow *window, int frames,
                    int rows, int cols);
// Ends the status line with a newline and releases the watches; safe on a
// zeroed record and when called twice.
void progress_end(struct progress *p);
// A batch image of `pixels` pixels at this position begins: shows it at 0 %,
// every pixel live.
void progress_image(struct progress *p, int frame, int row, int col, long pixels);
// The window title shows the view's depth (its radius) and the method
// beside the progress: "@ 1.50e-12 fp64".
void progress_view(struct progress *p, const mpfr_t radius, enum render_method_t method);
// A note at the end of the window title (what runs besides the image, such
// as a search), shown at once; an empty one removes it. Null `p` is allowed.
void progress_note(struct progress *p, const char *note);
// One step of the pass control: `live` of `pixels` points still iterate in
// pass `pass`, and the image has taken `seconds`. Shown at a limited rate;
// null `p` is allowed.
void progress_chunk(struct progress *p, int pass, long live, long pixels, double seconds);
// The current image is finished after `seconds`: shows it at 100 %, or with
// the share it reached and "timed out" when its time budget ran out, and
// counts it for the estimate of the time left.
void progress_image_done(struct progress *p, double seconds, bool timed_out);

// Calls the images of the run `unit` ("keyframe"): the line then counts
// "keyframe k/n" without frame or tile.
void progress_unit(struct progress *p, const char *unit);
// A film of `total` frames is being assembled, `done` of them finished: the
// line shows "frame k/n", the time since the run began and an estimate of
// the time left. Shown at a limited rate unless `done` is `total`.
void progress_frames(struct progress *p, long done, long total);

// Writes the status text for the state in `p`, with `elapsed` seconds since
// the run began, into `text` of `size` bytes (cut to fit, always terminated).
// Returns the length of the whole text.
int progress_format(const struct progress *p, double elapsed, char *text, size_t size);
// Writes "M:SS" or "H:MM:SS" for `seconds` (rounded down), "?" when negative
// or not finite. Returns the length, like snprintf.
int progress_time(double seconds, char *text, size_t size);
