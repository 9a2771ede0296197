// UI poller: paces event polling and redisplay between GPU steps, and decides
// about aborts and time limits; owns the buffer swap and screenshots.
#pragma once

#include <GL/glew.h>

#include "render_options.h"
#include "stopwatch.h"

struct context;
struct filename;
struct progress;
struct record;

enum poll_result
{
    poll_continue = 0,
    poll_display = 1,
    poll_abort = 2,
    poll_timeout = 3
};

struct poll
{
    double timeout;                 // time budget of the current image, seconds
    double ui_poll_timeout;         // minimum seconds between looks at the events
    double display_timeout;         // maximum seconds between progress displays
    struct stopwatch *last_timeout; // time since the budget was set
    struct stopwatch *last_ui_poll; // time since the events were last read
    struct stopwatch *last_display; // time since poll_display was last returned
    struct context *context;        // borrowed: window or headless context
    bool interactive;               // user input steers the view
    struct render_options *render_options; // borrowed: the run loop's options
    bool save_screenshot;           // a screenshot is due at the next swap
    int screenshot_count;           // number of the next screenshot
    struct filename *filename;      // borrowed
    struct record *record;          // borrowed
    struct progress *progress;      // borrowed, null until the run loop sets it
    double image_scale_x;           // image pixels per window pixel, kept on resizing
    double image_scale_y;
    unsigned gesture_kept;          // the last gesture whose view went into the history
    bool search_noted;              // the title says a minibrot search runs
    // The image under way has had no iteration step yet while the kept frame
    // shows its view only coarsely (set by the render): a view that moves
    // frame after frame waits for that step before it moves on, so that its
    // frames show more than one frame magnified on and on.
    bool first_step_due;
    bool view_waits;                // a change of view waits for that step
    double waited_at;               // when a change last began to wait, seconds
    double wait_interval;           // shortest time from that wait to the next
};

// Returns a new poller with no time budget and its three watches started. The
// ratio of the image size to the window size in `render_options` is kept
// when the window is resized.
struct poll *poll_new(struct context *context, bool interactive, struct render_options *render_options,
                      double ui_poll_timeout, double display_timeout, struct filename *filename,
                      struct record *record);
// Releases the poller and its watches (null is allowed).
void poll_delete(struct poll *poll);
// Sets the time budget of the next image, counting from now.
void poll_set_timeout(struct poll *poll, double timeout);
// The counter reading (see stopwatch.h) at which the current image's budget
// ends, for work that cannot wait for the next poll; 0 when there is no budget.
int64_t poll_deadline(struct poll *poll);
// Decides what the renderer does next: continue, display, abort or time out.
// With should_wait it sleeps in the event queue until an event arrives (only
// until the next frame while a hold, a drag or a flight moves the view, and
// not at all while a minibrot search runs). Interactively it also takes a new
// window size (aborting for it), full screen, saving the location, the
// history of views, and a slice of the minibrot search.
enum poll_result poll_ui(struct poll *poll, bool should_wait);
// Presents the frame, then saves a screenshot if one is due.
void poll_swap_buffers(struct poll *poll);
// Presents a frame that shows no more of the image than before (a due
// screenshot waits for the next poll_swap_buffers).
void poll_show(struct poll *poll);
// The render started the image of a new view, whose kept frame shows it only
// coarsely when `stale`: a view moving on waits then for the image's first
// iteration step, at most every poll_wait_interval seconds, and twice as
// rarely after each wait that left the kept frame stale.
void poll_view_started(struct poll *poll, bool stale);
