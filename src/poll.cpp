// UI poller: paces event polling and redisplay between GPU steps, and decides
// about aborts and time limits; owns the buffer swap and screenshots.
#include "poll.h"

#include <math.h>
#include <string.h>
#include <stdlib.h>

#include "context.h"
#include "filename.h"
#include "interact.h"
#include "logging.h"
#include "metadata.h"
#include "points.h"
#include "progress.h"
#include "record.h"
#include "record_kfr.h"
#include "render.h"
#include "shader.h"
#include "vram.h"

// Shortest time between two waits of a moving view for a step of its image,
// and the longest it grows to while the waits leave the kept frame stale.
static const double poll_wait_interval = 0.25;
static const double poll_wait_longest = 2;

struct poll *poll_new(struct context *context, bool interactive, struct render_options *render_options,
                      double ui_poll_timeout, double display_timeout, struct filename *filename,
                      struct record *record)
{
    struct poll *poll = (struct poll *)calloc(1, sizeof(*poll));
    poll->timeout = INFINITY;
    poll->ui_poll_timeout = ui_poll_timeout;
    poll->display_timeout = display_timeout;
    poll->last_timeout = stopwatch_new();
    poll->last_ui_poll = stopwatch_new();
    poll->last_display = stopwatch_new();
    stopwatch_start(poll->last_timeout);
    stopwatch_start(poll->last_ui_poll);
    stopwatch_start(poll->last_display);
    poll->context = context;
    poll->interactive = interactive;
    poll->render_options = render_options;
    poll->save_screenshot = false;
    poll->screenshot_count = 0;
    poll->filename = filename;
    poll->record = record;
    poll->progress = NULL;
    poll->image_scale_x = render_options->win_width > 0
                              ? (double)render_options->width / render_options->win_width
                              : 1;
    poll->image_scale_y = render_options->win_height > 0
                              ? (double)render_options->height / render_options->win_height
                              : 1;
    poll->gesture_kept = 0;
    poll->search_noted = false;
    poll->first_step_due = false;
    poll->view_waits = false;
    poll->waited_at = -1e30;
    poll->wait_interval = poll_wait_interval / 2;
    return poll;
}

void poll_delete(struct poll *poll)
{
    if (!poll)
    {
        return;
    }
    stopwatch_delete(poll->last_timeout);
    stopwatch_delete(poll->last_ui_poll);
    stopwatch_delete(poll->last_display);
    free(poll);
}

void poll_set_timeout(struct poll *poll, double timeout)
{
    poll->timeout = timeout;
    stopwatch_reset(poll->last_timeout);
}

int64_t poll_deadline(struct poll *poll)
{
    if (!poll || !isfinite(poll->timeout))
    {
        return 0;
    }
    double left = poll->timeout - stopwatch_elapsed(poll->last_timeout);
    int64_t now = counter_now();
    if (!(left > 0))
    {
        return now > 0 ? now : 1;
    }
    // Budgets beyond a few centuries count as none.
    if (left > 1e10)
    {
        return 0;
    }
    return now + (int64_t)(left * (double)counter_frequency());
}

// A name for the next screenshot or saved location with extension `ext`:
// never one of a file that exists, so the number may skip some.
static char *next_free_name(struct poll *poll, const char *ext)
{
    char *name = filename_name(poll->filename, ext, poll->screenshot_count, -1, -1);
    while (filename_check(name, 0, 0) != filename_free)
    {
        free(name);
        poll->screenshot_count += 1;
        name = filename_name(poll->filename, ext, poll->screenshot_count, -1, -1);
    }
    poll->screenshot_count += 1;
    return name;
}

// The image follows a new window size, keeping its ratio to the window.
// True when the image size changed, so that the render starts again.
static bool take_window_size(struct poll *poll)
{
    struct render_options *o = poll->render_options;
    int w = 0, h = 0;
    context_framebuffer_size(poll->context, &w, &h);
    // a minimised window keeps the image it had
    if (w <= 0 || h <= 0 || (w == o->win_width && h == o->win_height))
    {
        return false;
    }
    int limit = render_size_limit();
    int iw = (int)fmin(fmax(1, floor(w * poll->image_scale_x + 0.5)), limit);
    int ih = (int)fmin(fmax(1, floor(h * poll->image_scale_y + 0.5)), limit);
    enum render_method_t method;
    if (!render_method_for_view(&method, o->centerx, o->centery, o->radius, iw, ih, FP64))
    {
        render_log_view_out_of_range(LOG_WARN, o->centerx, o->centery, o->radius, iw, ih, FP64);
        return false;
    }
    o->win_width = w;
    o->win_height = h;
    // the engine's textures, the deep views' ones, the window's two buffers
    // and the two frames of the display
    int sets = points_state_sets();
    bool deep = method == render_method_fpxx && o->rebase;
    int64_t bytes = points_engine_bytes(iw, ih, DE, sets) +
                    (deep ? points_deep_bytes(iw, ih, sets) : 0) + 16 * (int64_t)w * h;
    int64_t all = vram_all_bytes(vram_start);
    if (bytes > all)
    {
        log_message(LOG_WARN,
                    "a %dx%d image in a %dx%d window needs %lld bytes of textures, more than the "
                    "%lld bytes of video and system memory here: the image stays %dx%d\n",
                    iw, ih, w, h, (long long)bytes, (long long)all, o->width, o->height);
        return false;
    }
    log_message(LOG_INFO, "window %dx%d, image %dx%d\n", w, h, iw, ih);
    bool changed = iw != o->width || ih != o->height;
    o->width = iw;
    o->height = ih;
    o->method = method;
    return changed;
}

// Takes the view the user asked for into the render options, keeping the
// one shown before in the history when the change starts a new gesture.
// False when no method can show it: the view shown stays, and what was
// moving it stops.
static bool take_view(struct poll *poll)
{
    struct render_options *o = poll->render_options;
    enum render_method_t method;
    if (!render_method_for_view(&method, interact.centerx, interact.centery, interact.radius,
                                o->width, o->height, FP64))
    {
        render_log_view_out_of_range(LOG_WARN, interact.centerx, interact.centery,
                                     interact.radius, o->width, o->height, FP64);
        interact_refused(o->centerx, o->centery, o->radius);
        return false;
    }
    if (!vram_view_fits(LOG_WARN, vram_start, method == render_method_fpxx && o->rebase, o->width,
                        o->height))
    {
        // Its textures cannot be had: stay on the view shown.
        log_message(LOG_WARN, "the view stays as it was\n");
        interact_refused(o->centerx, o->centery, o->radius);
        return false;
    }
    if (!interact.from_history && interact.gesture != poll->gesture_kept)
    {
        history_push(&interact.history, o->centerx, o->centery, o->radius);
        poll->gesture_kept = interact.gesture;
    }
    interact.from_history = false;
    return render_options_set_location(o, interact.centerx, interact.centery, interact.radius);
}

enum poll_result poll_ui(struct poll *poll, bool should_wait)
{
    log_message(LOG_DEBUG, "poll_ui(%p)\n", (void *)poll);
    if (stopwatch_elapsed(poll->last_timeout) > poll->timeout)
    {
        log_message(LOG_DEBUG, "poll_ui(%p) timeout\n", (void *)poll);
        return poll_timeout;
    }
    bool redisplay = false;
    if (stopwatch_elapsed(poll->last_ui_poll) > poll->ui_poll_timeout)
    {
        log_message(LOG_DEBUG, "poll_ui(%p) polling UI\n", (void *)poll);
        double since = stopwatch_elapsed(poll->last_ui_poll);
        stopwatch_reset(poll->last_ui_poll);
        if (poll->interactive)
        {
            interact_reset();
        }
        if (should_wait && poll->interactive && interact_animating())
        {
            // a search wants the time; a hold, drag, flight or colour cycling
            // the next frame
            context_wait_events(poll->context, interact.searching || interact.find_pending
                                                   ? 0
                                                   : interact_frame_time);
        }
        else
        {
            context_events(poll->context, should_wait);
        }
        if (poll->interactive)
        {
            struct render_options *o = poll->render_options;
            // The search's slice: longer while no image is being computed.
            double slice = should_wait ? 0.02 : 0.008;
            int64_t now = counter_now();
            interact_tick((double)now / (double)counter_frequency(),
                          now + (int64_t)(slice * (double)counter_frequency()));
            if (interact.searching != poll->search_noted)
            {
                poll->search_noted = interact.searching;
                progress_note(poll->progress, interact.searching ? "looking for a minibrot" : "");
            }
            bool show_glitches = o->show_glitches;
            double weight = o->weight;
            o->weight = interact.weight;
            o->show_glitches = interact.show_glitches;
            if (interact.quit)
            {
                context_set_should_close(poll->context);
            }
            if (interact.fullscreen)
            {
                context_toggle_fullscreen(poll->context);
            }
            if (interact.save_location)
            {
                char *name = next_free_name(poll, "kfr");
                record_kfr_write(name, o->centerx, o->centery, o->radius,
                                 (long)fmax(1000, 2 * interact.iterations));
                free(name);
            }
            bool resized = interact.resized && take_window_size(poll);
            // A moving view waits at most a few times a second, so that
            // where a step settles few pixels the motion stays smooth.
            bool changed = interact.updated || poll->view_waits;
            double seconds = (double)now / (double)counter_frequency();
            bool wait = changed && poll->first_step_due && interact_moving() &&
                        (poll->view_waits || seconds - poll->waited_at >= poll->wait_interval);
            if (wait && !poll->view_waits)
            {
                poll->waited_at = seconds;
                poll->wait_interval = fmin(2 * poll->wait_interval, poll_wait_longest);
            }
            poll->view_waits = wait;
            if (changed && !poll->view_waits)
            {
                interact.updated = false;
                if (take_view(poll))
                {
                    log_message(LOG_DEBUG, "poll_ui(%p) abort (updated)\n", (void *)poll);
                    return poll_abort;
                }
            }
            if (resized)
            {
                log_message(LOG_DEBUG, "poll_ui(%p) abort (resized)\n", (void *)poll);
                return poll_abort;
            }
            if (interact.save_screenshot)
            {
                poll->save_screenshot = true;
                redisplay = true;
            }
            else
            {
                // A NaN weight never compares equal, so it counts as a change.
                redisplay = show_glitches != o->show_glitches || !(weight == o->weight);
            }
            // The colour keys recolour without computing again.
            interact_colour_cycle(since);
            if (memcmp(&o->colour, &interact.colour, sizeof(o->colour)) != 0)
            {
                colour_copy(&o->colour, &interact.colour);
                redisplay = true;
            }
        }
        if (context_should_close(poll->context))
        {
            log_message(LOG_DEBUG, "poll_ui(%p) abort (quit)\n", (void *)poll);
            return poll_abort;
        }
    }
    if (!redisplay && !(stopwatch_elapsed(poll->last_display) > poll->display_timeout))
    {
        log_message(LOG_DEBUG, "poll_ui(%p) continue\n", (void *)poll);
        return poll_continue;
    }
    log_message(LOG_DEBUG, "poll_ui(%p) display\n", (void *)poll);
    stopwatch_reset(poll->last_display);
    return poll_display;
}

void poll_show(struct poll *poll)
{
    context_swap(poll->context);
}

void poll_view_started(struct poll *poll, bool stale)
{
    poll->first_step_due = stale;
    if (!stale)
    {
        // the waits pay: the kept frame shows the view well again
        poll->wait_interval = poll_wait_interval / 2;
    }
}

void poll_swap_buffers(struct poll *poll)
{
    context_swap(poll->context);
    if (poll->save_screenshot)
    {
        poll->save_screenshot = false;
        struct render_options *o = poll->render_options;
        char *comment = collect_metadata_to_string("# ", o, NULL, NULL, -1);
        // A screenshot never replaces a file: it takes the next free number.
        char *name = next_free_name(poll, record_extension(poll->record));
        record_do(poll->record, name, o->width, o->height, comment);
        free(name);
        free(comment);
    }
}
