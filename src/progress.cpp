// Progress of a run: a status line on standard error, redrawn in place on a
// terminal, for batch runs, and the same text in the window title for
// interactive ones. Fed by the pass control after every step and by the loops.
#include "progress.h"

#include <math.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "logging.h"

void progress_begin(struct progress *p, FILE *stream, bool in_place, GLFWwindow *window, int frames,
                    int rows, int cols)
{
    memset(p, 0, sizeof(*p));
    p->stream = stream;
    p->in_place = stream && in_place;
    p->window = window;
    p->frames = frames;
    p->rows = rows;
    p->cols = cols;
    p->run_time = stopwatch_new();
    p->last_draw = stopwatch_new();
    stopwatch_reset(p->run_time);
    stopwatch_reset(p->last_draw);
}

void progress_end(struct progress *p)
{
    // Leave the last status line standing, with the cursor below it.
    if (p->in_place && log_status_line)
    {
        fputc('\n', p->stream);
        fflush(p->stream);
        log_status_line = false;
    }
    stopwatch_delete(p->run_time);
    stopwatch_delete(p->last_draw);
    p->run_time = NULL;
    p->last_draw = NULL;
    p->stream = NULL;
    p->window = NULL;
}

int progress_time(double seconds, char *text, size_t size)
{
    if (!(seconds >= 0) || !isfinite(seconds) || seconds > 3.6e9)
    {
        return snprintf(text, size, "?");
    }
    long s = (long)seconds;
    if (s < 3600)
    {
        return snprintf(text, size, "%ld:%02ld", s / 60, s % 60);
    }
    return snprintf(text, size, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
}

// Appends formatted text at *pos, keeping the total length in *pos even when
// the room runs out.
static void append(char *text, size_t size, int *pos, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

static void append(char *text, size_t size, int *pos, const char *format, ...)
{
    size_t at = (size_t)*pos < size ? (size_t)*pos : size;
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(text + at, size - at, format, ap);
    va_end(ap);
    if (n > 0)
    {
        *pos += n;
    }
}

int progress_format(const struct progress *p, double elapsed, char *text, size_t size)
{
    if (size > 0)
    {
        text[0] = 0;
    }
    int pos = 0;
    char t[32];
    if (p->frames_total > 0)
    {
        progress_time(elapsed, t, sizeof(t));
        append(text, size, &pos, "frame %ld/%ld  elapsed %s", p->frames_done, p->frames_total, t);
        if (p->frames_done > 0 && p->frames_done < p->frames_total)
        {
            double left = elapsed / (double)p->frames_done * (double)(p->frames_total - p->frames_done);
            progress_time(left, t, sizeof(t));
            append(text, size, &pos, "  left ~%s", t);
        }
        return pos;
    }
    int images = p->frames * p->rows * p->cols;
    if (images > 0 && p->unit)
    {
        append(text, size, &pos, "%s %d/%d  ", p->unit, p->frame + 1, images);
    }
    else if (images > 0)
    {
        int tiles = p->rows * p->cols;
        append(text, size, &pos, "image %d/%d", p->frame * tiles + p->row * p->cols + p->col + 1,
               images);
        if (p->frames > 1)
        {
            append(text, size, &pos, " (frame %d/%d", p->frame + 1, p->frames);
        }
        if (tiles > 1)
        {
            append(text, size, &pos, "%stile %d/%d", p->frames > 1 ? ", " : " (",
                   p->row * p->cols + p->col + 1, tiles);
        }
        if (p->frames > 1 || tiles > 1)
        {
            append(text, size, &pos, ")");
        }
        append(text, size, &pos, "  ");
    }
    double share = 0;
    bool complete = p->done && !p->timed_out;
    if (complete)
    {
        share = 100;
    }
    else if (p->pixels > 0)
    {
        // 100 % is kept for finished images.
        share = fmin(99.9, fmax(0.0, 100.0 * (double)(p->pixels - p->live) / (double)p->pixels));
    }
    // Interactive runs time the image on screen, batch runs the whole run.
    progress_time(images > 0 ? elapsed : p->image_seconds, t, sizeof(t));
    append(text, size, &pos, "pass %d  %5.1f %% done  %ld live%s  elapsed %s", p->pass + 1, share,
           complete ? 0L : p->live, p->done && p->timed_out ? "  timed out" : "", t);
    if (images > 1 && p->finished > 0)
    {
        double mean = p->finished_seconds / p->finished;
        double left = mean * (images - p->finished) - (p->done ? 0 : p->image_seconds);
        progress_time(fmax(0.0, left), t, sizeof(t));
        append(text, size, &pos, "  left ~%s", t);
    }
    return pos;
}

// Shows the state unless the last display was too recent and `force` is off.
static void progress_show(struct progress *p, bool force)
{
    if (!p->stream && !p->window)
    {
        return;
    }
    // A terminal and a title are cheap to redraw; a log file gets a line a second.
    double interval = p->stream && !p->in_place ? 1.0 : 0.1;
    if (!force && p->drawn && stopwatch_elapsed(p->last_draw) < interval)
    {
        return;
    }
    stopwatch_reset(p->last_draw);
    p->drawn = true;
    char text[256];
    progress_format(p, stopwatch_elapsed(p->run_time), text, sizeof(text));
    if (p->stream)
    {
        if (p->in_place)
        {
            // A line longer than the terminal would wrap, and the carriage
            // return would then redraw only its last part: cut it to fit.
            struct winsize ws;
            if (ioctl(fileno(p->stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 &&
                ws.ws_col - 1 < (int)sizeof(text))
            {
                text[ws.ws_col - 1] = 0;
            }
            fprintf(p->stream, "\r%s\033[K", text);
            log_status_line = true;
        }
        else
        {
            fprintf(p->stream, "%s\n", text);
        }
        fflush(p->stream);
    }
    if (p->window)
    {
        char title[480];
        if (p->view[0])
        {
            snprintf(title, sizeof(title), "orbitlantern - %s - %s%s%s", p->view, text,
                     p->note[0] ? " - " : "", p->note);
        }
        else
        {
            snprintf(title, sizeof(title), "orbitlantern - %s%s%s", text, p->note[0] ? " - " : "",
                     p->note);
        }
        glfwSetWindowTitle(p->window, title);
    }
}

void progress_unit(struct progress *p, const char *unit)
{
    p->unit = unit;
}

void progress_frames(struct progress *p, long done, long total)
{
    p->frames_done = done;
    p->frames_total = total;
    progress_show(p, done == 0 || done >= total);
}

void progress_image(struct progress *p, int frame, int row, int col, long pixels)
{
    p->frame = frame;
    p->row = row;
    p->col = col;
    p->pass = 0;
    p->live = pixels;
    p->pixels = pixels;
    p->image_seconds = 0;
    p->done = false;
    p->timed_out = false;
    p->drawn = false;
    progress_show(p, true);
}

void progress_view(struct progress *p, const mpfr_t radius, enum render_method_t method)
{
    mpfr_snprintf(p->view, sizeof(p->view), "@ %.2Re %s", radius, render_method_name[method]);
}

void progress_note(struct progress *p, const char *note)
{
    if (!p)
    {
        return;
    }
    snprintf(p->note, sizeof(p->note), "%s", note);
    progress_show(p, true);
}

void progress_chunk(struct progress *p, int pass, long live, long pixels, double seconds)
{
    if (!p)
    {
        return;
    }
    // An interactive image that restarted counts from its first step again.
    p->done = false;
    p->timed_out = false;
    p->pass = pass;
    p->live = live;
    p->pixels = pixels;
    p->image_seconds = seconds;
    progress_show(p, false);
}

void progress_image_done(struct progress *p, double seconds, bool timed_out)
{
    p->done = true;
    p->timed_out = timed_out;
    p->image_seconds = seconds;
    p->finished += 1;
    p->finished_seconds += seconds;
    progress_show(p, true);
}
