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
#include "record.h"
#include "shader.h"
#include "vram.h"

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
        // colour cycling animates while its key is held: no sleeping then
        context_events(poll->context, should_wait && !(poll->interactive && interact.cycling));
        if (poll->interactive)
        {
            struct render_options *o = poll->render_options;
            bool show_glitches = o->show_glitches;
            double weight = o->weight;
            o->weight = interact.weight;
            o->show_glitches = interact.show_glitches;
            if (interact.quit)
            {
                context_set_should_close(poll->context);
            }
            if (interact.updated)
            {
                interact.updated = false;
                enum render_method_t method;
                bool known = render_method_for_view(&method, interact.centerx, interact.centery,
                                                    interact.radius, o->width, o->height, FP64);
                if (known && !vram_view_fits(LOG_WARN, vram_start,
                                             method == render_method_fpxx && o->rebase, o->width,
                                             o->height))
                {
                    // Its textures cannot be had: stay on the view shown.
                    log_message(LOG_WARN, "the view stays as it was\n");
                    interact_set_view(o->centerx, o->centery, o->radius);
                }
                else if (render_options_set_location(o, interact.centerx, interact.centery,
                                                     interact.radius))
                {
                    log_message(LOG_DEBUG, "poll_ui(%p) abort (updated)\n", (void *)poll);
                    return poll_abort;
                }
                else
                {
                    // No method can show the new view: stay on the one shown.
                    render_log_view_out_of_range(LOG_WARN, interact.centerx, interact.centery,
                                                 interact.radius, o->width, o->height, FP64);
                    interact_set_view(o->centerx, o->centery, o->radius);
                }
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

void poll_swap_buffers(struct poll *poll)
{
    context_swap(poll->context);
    if (poll->save_screenshot)
    {
        poll->save_screenshot = false;
        struct render_options *o = poll->render_options;
        char *comment = collect_metadata_to_string("# ", o, NULL, NULL, -1);
        // A screenshot never replaces a file: it takes the next free number.
        char *name = filename_name(poll->filename, record_extension(poll->record), poll->screenshot_count, -1, -1);
        while (filename_check(name, 0, 0) != filename_free)
        {
            free(name);
            poll->screenshot_count += 1;
            name = filename_name(poll->filename, record_extension(poll->record), poll->screenshot_count, -1, -1);
        }
        poll->screenshot_count += 1;
        record_do(poll->record, name, o->width, o->height, comment);
        free(name);
        free(comment);
    }
}
