// The render engine: the record holding every GPU resource and stage of one
// image, and the life of those resources (creation, sizing, release).
#include "render.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "direct.h"
#include "find_ref.h"
#include "image.h"
#include "logging.h"
#include "perturb.h"
#include "poll.h"
#include "progress.h"
#include "shader.h"
#include "vram.h"

// Reads the error left by one allocation call: running out of memory is
// remembered for the FATAL line of render_reshape, anything else is reported
// as the GL error check would.
static void check_allocation(struct render *s, const char *file, int line)
{
    GLenum e = glGetError();
    if (e == GL_NO_ERROR)
    {
        return;
    }
    if (e == GL_OUT_OF_MEMORY)
    {
        s->out_of_memory = true;
        return;
    }
    gl_report(e, "render_reshape", file, line);
}

static void allocation_checked(void *data, const char *file, int line)
{
    check_allocation((struct render *)data, file, line);
}

static void create_texture(GLuint *tex, GLenum unit, GLint min_filter, GLint mag_filter)
{
    glGenTextures(1, tex);
    GL_CHECK();
    glActiveTexture(unit);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, *tex);
    GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
    GL_CHECK();
}

void render_begin(struct render *s)
{
    if (s->begun)
    {
        return;
    }
    memset(s, 0, sizeof(*s));
    render_options_init(&s->options);
    s->options_initialised = true;
    s->render_time = stopwatch_new();
    s->refs = NULL;
    s->escaperadius2 = 524288.0 * log(2.0);

    // Float results and read-backs must keep values outside [0, 1]. Only the
    // read clamp exists in a core profile; the vertex and fragment clamps are
    // compatibility state and raise GL_INVALID_ENUM there.
    glClampColor(GL_CLAMP_READ_COLOR, GL_FALSE);
    GL_CHECK();

    create_texture(&s->rgb_tex, GL_TEXTURE0, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR);
    create_texture(&s->tex, GL_TEXTURE1, GL_NEAREST, GL_NEAREST);
    create_texture(&s->tex2, GL_TEXTURE2, GL_NEAREST, GL_NEAREST);

    glGenFramebuffers(1, &s->fbo);
    GL_CHECK();

    display_begin(&s->display, false);
    fp32_fillc_begin(&s->fp32_fillc);
    fp32_colour_begin(&s->fp32_colour, s->rgb_tex);
    points_begin(&s->points);
    ref_search_begin(&s->search);
    for (int p = 0; p < 2; ++p)
    {
        direct_init_begin(&s->direct_init[p], (enum precision_t)p);
        direct_step_begin(&s->direct_step[p], (enum precision_t)p);
    }
    if (FP64)
    {
        fpxx_init_begin(&s->fpxx_init);
        fpxx_approx_begin(&s->fpxx_approx);
        fpxx_step_begin(&s->fpxx_step);
        fpxx_bla_begin(&s->fpxx_bla);
    }

    s->idle.f = NULL;
    s->begun = true;
}

bool render_reshape(struct render *s, int new_width, int new_height)
{
    // against the size the textures have, which the options get only with
    // the first view: the start-up reshape and that first view's would
    // otherwise both allocate every texture
    bool reshape = new_width != s->tex_width || new_height != s->tex_height;
    if (!reshape)
    {
        return false;
    }
    if (new_width < 0 || new_height < 0)
    {
        log_message(LOG_ERROR, "invalid image size %dx%d\n", new_width, new_height);
        return false;
    }
    s->out_of_memory = false;
    glActiveTexture(GL_TEXTURE0);
    GL_CHECK();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, new_width, new_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 NULL);
    check_allocation(s, __FILE__, __LINE__);
    glActiveTexture(GL_TEXTURE1);
    GL_CHECK();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, new_width, new_height, 0, GL_RGBA, GL_FLOAT, NULL);
    check_allocation(s, __FILE__, __LINE__);
    glActiveTexture(GL_TEXTURE2);
    GL_CHECK();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, new_width, new_height, 0, GL_RGBA, GL_FLOAT, NULL);
    check_allocation(s, __FILE__, __LINE__);
    points_reshape(&s->points, new_width, new_height, s->tex, allocation_checked, s);
    s->tex_width = new_width;
    s->tex_height = new_height;
    if (s->out_of_memory)
    {
        log_message(LOG_FATAL,
                    "couldn't allocate GPU memory for a %dx%d image (%lld bytes of textures)\n",
                    new_width, new_height, (long long)s->points.bytes);
    }
    return true;
}

static void delete_texture(GLuint *tex)
{
    if (*tex)
    {
        glDeleteTextures(1, tex);
        GL_CHECK();
        *tex = 0;
    }
}

void render_end(struct render *s)
{
    if (s->refs)
    {
        ref_set_delete(s->refs);
        s->refs = NULL;
    }
    if (s->options_initialised)
    {
        render_options_end(&s->options);
        s->options_initialised = false;
    }
    stopwatch_delete(s->render_time);
    s->render_time = NULL;
    delete_texture(&s->rgb_tex);
    delete_texture(&s->tex);
    delete_texture(&s->tex2);
    if (s->fbo)
    {
        glDeleteFramebuffers(1, &s->fbo);
        GL_CHECK();
        s->fbo = 0;
    }
    display_end(&s->display);
    fp32_fillc_end(&s->fp32_fillc);
    fp32_colour_end(&s->fp32_colour);
    points_end(&s->points);
    ref_search_end(&s->search);
    for (int p = 0; p < 2; ++p)
    {
        direct_init_end(&s->direct_init[p]);
        direct_step_end(&s->direct_step[p]);
    }
    // These records stay zeroed when FP64 is off, and ending them is a no-op.
    fpxx_init_end(&s->fpxx_init);
    fpxx_approx_end(&s->fpxx_approx);
    fpxx_step_end(&s->fpxx_step);
    fpxx_bla_end(&s->fpxx_bla);
}

void printlocation(struct render *s, const char *t)
{
    log_message(LOG_NOTICE, "%Re +\n", s->options.centerx);
    log_message(LOG_NOTICE, "%Re i\n", s->options.centery);
    log_message(LOG_NOTICE, "%Re @\n", s->options.radius);
    log_message(LOG_NOTICE, "%s rendering\n", t);
    if (s->options.method == render_method_fpxx && s->refs && s->refs->head)
    {
        log_message(LOG_INFO, "%Re +R\n", s->refs->head->x);
        log_message(LOG_INFO, "%Re iR\n", s->refs->head->y);
    }
}

int render_size_limit(void)
{
    GLint texture_limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture_limit);
    GL_CHECK();
    GLint viewport_limit[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport_limit);
    GL_CHECK();
    int limit = texture_limit;
    if (viewport_limit[0] > 0 && viewport_limit[0] < limit)
    {
        limit = viewport_limit[0];
    }
    if (viewport_limit[1] > 0 && viewport_limit[1] < limit)
    {
        limit = viewport_limit[1];
    }
    return limit;
}

// The --tile options that split a width x height image of a run of
// tiled_cols x tiled_rows tiles into tiles of at most limit x limit.
static void tiles_within(char *hint, size_t size, int width, int height, int tiled_cols,
                         int tiled_rows, int limit)
{
    long long l = limit > 0 ? limit : 1;
    vram_tile_hint(hint, size, width, height, tiled_cols, tiled_rows, (int)((width + l - 1) / l),
                   (int)((height + l - 1) / l));
}

bool render_size_supported(int width, int height, int tiled_cols, int tiled_rows)
{
    // the fill and escape stages draw the whole image in one viewport
    int limit = render_size_limit();
    if (width > limit || height > limit)
    {
        char hint[100];
        tiles_within(hint, sizeof(hint), width, height, tiled_cols, tiled_rows, limit);
        log_message(LOG_FATAL,
                    "image size %dx%d exceeds the GPU's texture size limit of %d: render it in "
                    "tiles, e.g. %s\n",
                    width, height, limit, hint);
        return false;
    }
    return true;
}

bool render_window_supported(int width, int height)
{
    // the colouring stage draws the image into the window in one viewport
    int limit = render_size_limit();
    if (width > limit || height > limit)
    {
        char hint[100];
        tiles_within(hint, sizeof(hint), width, height, 1, 1, limit);
        log_message(LOG_FATAL,
                    "window size %dx%d exceeds the GPU's viewport size limit of %d: an image "
                    "this large renders in tiles, e.g. %s\n",
                    width, height, limit, hint);
        return false;
    }
    return true;
}

// Pass control: one image from request to result line, a step at a time.

static double render_elapsed(struct render *s)
{
    return stopwatch_elapsed(s->render_time);
}

void fpX_start(struct render *s)
{
    const struct render_options *o = &s->options;
    fp32_fillc_do(&s->fp32_fillc, s->fbo, s->tex, s->tex2, o->width, o->height, s->pass,
                  o->expmap);
    s->filled = true;
    s->done = false;
    switch (o->method)
    {
    case render_method_fp32:
        fp32_start(s);
        break;
    case render_method_fp64:
        fp64_start(s);
        break;
    case render_method_fpxx:
        fpxx_start(s);
        break;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, s->fbo);
    GL_CHECK();
}

void render_start(struct render *s, const struct render_options *o)
{
    render_options_copy(&s->options, o);
    s->pass = 0;
    s->timeout = false;
    s->done = false;
    s->all_done = false;
    s->result_logged = false;
    s->failed = false;
    s->filled = false;
    s->broken = false;
    s->shader_failures_seen = shader_failures;
    s->idle.f = fpX_start;
    log_message(LOG_DEBUG, "render_start()\n");
    log_message(LOG_INFO, "pass: %d\n", s->pass + 1);
}

void render_cont(struct render *s)
{
    if (s->options.method == render_method_fpxx && s->all_done)
    {
        s->idle.f = NULL;
        return;
    }
    s->pass += 1;
    s->idle.f = fpX_start;
    log_message(LOG_DEBUG, "render_cont()\n");
    log_message(LOG_INFO, "pass: %d\n", s->pass + 1);
}

// A frame drawn less than this long ago is part of a moving view (a hold, a
// drag or a flight draws one every 20 ms or so): a new view starts from it
// with the steps since added. An older frame is what the user looked at.
static const double render_motion_frame_time = 0.05;

bool render_update_options(struct render *s, const struct render_options *o)
{
    const struct render_options *p = &s->options;
    bool need_to_restart_rendering = (!o->calculate_de && p->calculate_de) ||
                                     o->method != p->method || o->expmap != p->expmap ||
                                     o->width != p->width ||
                                     o->height != p->height ||
                                     !mpfr_equal_p(o->centerx, p->centerx) ||
                                     !mpfr_equal_p(o->centery, p->centery) ||
                                     !mpfr_equal_p(o->radius, p->radius);
    if (need_to_restart_rendering && s->display.enabled && s->display.shown)
    {
        // What the frames of the new view start from: while the view moves
        // frame after frame, the last one with every pixel computed since it
        // was drawn; after a pause, the frame the user saw, moved at once.
        // (a broken image is not coloured again)
        if (!s->composed && !s->broken && display_age(&s->display) < render_motion_frame_time)
        {
            render_compose(s, p, false);
        }
        display_keep(&s->display);
    }
    if (render_reshape(s, o->width, o->height))
    {
        need_to_restart_rendering = true;
    }
    render_options_copy(&s->options, o);
    if (need_to_restart_rendering)
    {
        s->samples_accumulated = 0;
        s->sample_index = 0;
        stopwatch_reset(s->render_time);
        log_message(LOG_DEBUG, "render_calculate() reset time %f\n", render_elapsed(s));
        if (s->refs)
        {
            ref_set_delete(s->refs);
            s->refs = NULL;
        }
        render_start(s, o);
    }
    return need_to_restart_rendering;
}

// Draws the interactive window's frame of the image described by `o`
// (display.h), leaving the viewport at the image size as the stages expect.
static void render_frame(struct render *s, const struct render_options *o,
                         enum display_known known, GLuint state, bool present)
{
    display_draw(&s->display, o->win_width, o->win_height, o->centerx, o->centery, o->radius,
                 known, state, present);
    glViewport(0, 0, o->width, o->height);
    GL_CHECK();
    s->composed = true;
}

// Acts on the poller's answer `r` between two steps: an abort or the end of
// the time budget (displayed) stops the steps, returning true.
static bool render_interrupted(struct render *s, const struct render_options *o,
                               struct poll *poll, enum poll_result r)
{
    if (r == poll_abort)
    {
        s->aborted = true;
        return true;
    }
    if (r == poll_timeout)
    {
        s->timeout = true;
        render_display(s, o, poll);
        return true;
    }
    return false;
}

// True when the image cannot be made: marked so, or a program failed to
// build since the last look (which marks it).
static bool render_broken(struct render *s)
{
    if (s->shader_failures_seen != shader_failures)
    {
        s->shader_failures_seen = shader_failures;
        s->broken = true;
    }
    return s->broken;
}

bool render_calculate(struct render *s, const struct render_options *o, struct poll *poll)
{
    if (render_update_options(s, o) && s->display.enabled)
    {
        // At once, the last frame moved and scaled to the new view.
        render_frame(s, o, display_known_none, 0, true);
        glBindFramebuffer(GL_FRAMEBUFFER, s->fbo);
        GL_CHECK();
        poll_show(poll);
        // A view that moves on and on waits for a step once the kept frame
        // would be magnified too far.
        poll_view_started(poll, display_stale(&s->display, o->centerx, o->centery, o->radius));
    }
    // Steps that run long on the CPU (the reference search) watch the budget.
    s->deadline = poll_deadline(poll);
    bool more = s->idle.f != NULL;
    bool show = false; // a look after a display asked for another one
    while (more)
    {
        int64_t slices = s->slices;
        s->idle.f(s);
        // Only iteration steps settle pixels (a fill, a seeding or a search
        // shows nothing new); a further sample's are not on screen: the mean is.
        s->composed = s->composed && (s->resampling || s->slices == slices);
        poll->first_step_due = poll->first_step_due && s->slices == slices;
        if (render_broken(s))
        {
            // nothing more of it can be trusted
            s->idle.f = NULL;
        }
        more = s->idle.f != NULL;
        progress_chunk(poll->progress, s->pass, (long)s->active_count,
                       (long)o->width * o->height, render_elapsed(s));
        enum poll_result r = poll_ui(poll, false);
        if (render_interrupted(s, o, poll, r))
        {
            break;
        }
        if (r == poll_display || show)
        {
            more = render_display(s, o, poll) || more;
            // The window is looked at again before the next step, so that a
            // display's time and a step's do not add up between two looks; a
            // display asked for then follows that step.
            r = more ? poll_ui(poll, false) : poll_continue;
            if (render_interrupted(s, o, poll, r))
            {
                break;
            }
            show = r == poll_display;
        }
    }
    // no step is left for a moving view to wait for
    poll->first_step_due = false;
    return false;
}

void render_compose(struct render *s, const struct render_options *o, bool present)
{
    float thickness = (float)pow(0.5, o->weight);
    bool update = s->timeout || s->all_done || s->pass == 0;
    fp32_colour_set(&s->fp32_colour, &o->colour);
    // only perturbation images have glitched pixels to mask
    fp32_colour_masking(&s->fp32_colour, o->method == render_method_fpxx);
    if (!s->display.enabled && !s->offscreen)
    {
        fp32_colour_do(&s->fp32_colour, o->win_width, o->win_height, o->width, o->height, update,
                       o->show_glitches, thickness);
        return;
    }
    fp32_colour_image(&s->fp32_colour, o->width, o->height, update, o->show_glitches, thickness);
    fp32_colour_mipmaps(o->win_width, o->win_height, o->width, o->height);
    if (!s->display.enabled)
    {
        // offscreen: the colour image's texture state is the one the
        // present leaves, which later stages sample; nothing is drawn
        return;
    }
    // Every pixel is known once the first pass has no step left.
    bool finished = s->timeout || s->all_done || s->pass > 0 || (s->filled && !s->idle.f);
    enum display_known known = finished    ? display_known_all
                               : s->filled ? display_known_escaped
                                           : display_known_none;
    // the s texture of the current set: the last step's statuses
    const struct points *p = &s->points;
    render_frame(s, o, known, p->textures > 0 ? p->state[p->current][p->textures - 1] : 0,
                 present);
}

// Draws the colour image as it is (the mean of the samples) into the window
// and presents it.
static void render_show_image(struct render *s, const struct render_options *o,
                              struct poll *poll)
{
    if (s->display.enabled || s->offscreen)
    {
        fp32_colour_mipmaps(o->win_width, o->win_height, o->width, o->height);
    }
    if (s->display.enabled)
    {
        render_frame(s, o, display_known_all, 0, true);
    }
    else if (!s->offscreen)
    {
        fp32_colour_present(&s->fp32_colour, o->win_width, o->win_height, o->width, o->height);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, s->fbo);
    GL_CHECK();
    poll_swap_buffers(poll);
}

// Colours the result texture into the colour image and the window, then
// presents the frame; a further sample of a view shows nothing until it is
// added to the mean.
static void render_present(struct render *s, const struct render_options *o, struct poll *poll)
{
    if (s->resampling)
    {
        return;
    }
    render_compose(s, o, true);
    glBindFramebuffer(GL_FRAMEBUFFER, s->fbo);
    GL_CHECK();
    poll_swap_buffers(poll);
}

// The analysis of a finished image, for its result line.
struct render_verdict
{
    enum result_t result;
    double iterations, exterior, interior, glitch;
};

static struct render_verdict render_judge(const struct render_options *o)
{
    struct render_verdict v;
    v.result = image_result(o->width, o->height, &v.iterations, &v.exterior, &v.interior,
                            &v.glitch);
    return v;
}

// Writes the image's one result line.
static void render_log_result(struct render *s, const struct render_options *o,
                              const struct render_verdict *v, enum result_t result, int passes)
{
    // a sample that could not be made ends the image: its line is the image's
    if (s->quiet && result != result_timeout && result != result_error)
    {
        s->result_logged = true;
        return;
    }
    // An image with pixels left out (no memory for them) cannot be ok.
    if (s->failed && result == result_ok)
    {
        result = result_glitch;
    }
    log_result(o->filename, result, o->method, v->iterations, v->exterior, v->interior, v->glitch,
               passes);
    s->result_logged = true;
    s->largest_iterations = v->iterations;
}

bool render_display(struct render *s, const struct render_options *o, struct poll *poll)
{
    log_message(LOG_DEBUG, "render_display() %p\n", (void *)s->idle.f);
    // a broken image is not shown again: nothing of it can be trusted, and
    // showing it would build a failed colouring program again and again
    bool broken = s->broken;
    if (!broken)
    {
        render_present(s, o, poll);
        broken = render_broken(s);
    }
    if (broken)
    {
        if (!s->result_logged)
        {
            log_message(LOG_INFO, "elapsed time: %f\n", render_elapsed(s));
            struct render_verdict v = {result_error, 0, 0, 0, 0};
            render_log_result(s, o, &v, result_error, 0);
        }
        s->idle.f = NULL;
        s->done = true;
        s->all_done = true;
        return false;
    }
    if (s->timeout)
    {
        log_message(LOG_INFO, "timeout\n");
        log_message(LOG_INFO, "elapsed time: %f\n", render_elapsed(s));
        struct render_verdict v = render_judge(o);
        int passes = o->method == render_method_fpxx ? s->pass + 1 : 0;
        render_log_result(s, o, &v, result_timeout, passes);
        s->done = true;
        s->all_done = true;
        s->aborted = true;
        return false;
    }
    if (s->idle.f)
    {
        return true;
    }
    log_message(LOG_DEBUG, "render method: %d\n", o->method);
    if (s->result_logged)
    {
        return false;
    }
    if (o->method != render_method_fpxx)
    {
        log_message(LOG_INFO, "elapsed time: %f\n", render_elapsed(s));
        struct render_verdict v = render_judge(o);
        render_log_result(s, o, &v, v.result, 0);
        s->done = true;
        s->all_done = true;
        return false;
    }
    if (s->all_done)
    {
        // The tracker across passes ended the image at the start of this pass:
        // more references stopped paying off. Close it like the other endings,
        // so that every finished image has exactly one result line.
        struct render_verdict v = render_judge(o);
        if (v.result == result_ok)
        {
            log_message(LOG_INFO, "no more errors in image, took passes: %d\n", s->pass + 1);
        }
        else
        {
            log_message(LOG_INFO, "failed to find reference, after passes: %d\n", s->pass + 1);
        }
        log_message(LOG_INFO, "elapsed time: %f\n", render_elapsed(s));
        render_log_result(s, o, &v, v.result, s->pass + 1);
    }
    else if (s->pass >= render_last_pass)
    {
        log_message(LOG_INFO, "too many passes: %d\n", s->pass);
        log_message(LOG_INFO, "elapsed time: %f\n", render_elapsed(s));
        struct render_verdict v = render_judge(o);
        render_log_result(s, o, &v, v.result, s->pass);
    }
    else
    {
        enum find_ref_t found = find_ref(s->refs, o->width, o->height, o->centerx, o->centery,
                                         o->radius, o->max_glitch, o->expmap);
        if (found == find_ref_success)
        {
            log_message(LOG_DEBUG, "found another reference\n");
            log_message(LOG_INFO, "elapsed time: %f\n", render_elapsed(s));
            render_cont(s);
            s->done = false;
            return true;
        }
        bool deep = false;
        if (found == find_ref_complete)
        {
            deep = o->rebase ? s->fpxx_bla.too_deep : s->fpxx_approx.too_deep;
            if (deep)
            {
                log_message(LOG_INFO, "possibly errors in image, took passes: %d\n", s->pass + 1);
            }
            else
            {
                log_message(LOG_INFO, "no more errors in image, took passes: %d\n", s->pass + 1);
            }
        }
        else
        {
            log_message(LOG_INFO, "failed to find reference, after passes: %d\n", s->pass + 1);
        }
        log_message(LOG_INFO, "elapsed time: %f\n", render_elapsed(s));
        struct render_verdict v = render_judge(o);
        render_log_result(s, o, &v, deep ? result_deep : v.result, s->pass + 1);
    }
    s->done = true;
    s->all_done = true;
    // Colour every pixel, including those the last pass did not recompute.
    render_present(s, o, poll);
    return false;
}

// One image as the pass control runs it, to its end or an abort.
static enum render_result render_image(struct render *render,
                                       struct render_options *render_options, struct poll *poll)
{
    render->aborted = false;
    for (;;)
    {
        render_calculate(render, render_options, poll);
        if (render->aborted)
        {
            break;
        }
        if (!render_display(render, render_options, poll))
        {
            break;
        }
    }
    if (!render->aborted)
    {
        return render_complete;
    }
    return render->timeout ? render_complete : render_aborted;
}

void render_jitter(int k, float *dx, float *dy)
{
    // the plastic number's R2 sequence spreads any count of samples evenly
    const double g = 1.32471795724474602596;
    double x = 0.5 + k / g, y = 0.5 + k / (g * g);
    *dx = k == 0 ? 0.0f : (float)(x - floor(x) - 0.5);
    *dy = k == 0 ? 0.0f : (float)(y - floor(y) - 0.5);
}

// Whether the accumulated samples were coloured in the look of `o`.
static bool same_look(const struct render *s, const struct render_options *o)
{
    return memcmp(&s->accum_look, &o->colour, sizeof(o->colour)) == 0 &&
           s->accum_weight == o->weight && s->accum_glitches == o->show_glitches;
}

// Colours the finished sample in the image's look and adds it to the mean,
// which becomes the colour image and is presented.
static void render_accumulate(struct render *s, const struct render_options *o, struct poll *poll)
{
    if (s->samples_accumulated > 0 && !same_look(s, o))
    {
        s->samples_accumulated = 0;
    }
    fp32_colour_set(&s->fp32_colour, &o->colour);
    // only perturbation images have glitched pixels to mask
    fp32_colour_masking(&s->fp32_colour, o->method == render_method_fpxx);
    fp32_colour_image(&s->fp32_colour, o->width, o->height, true, o->show_glitches,
                      (float)pow(0.5, o->weight));
    fp32_colour_accumulate(&s->fp32_colour, o->width, o->height, s->samples_accumulated == 0);
    s->samples_accumulated += 1;
    colour_copy(&s->accum_look, &o->colour);
    s->accum_weight = o->weight;
    s->accum_glitches = o->show_glitches;
    fp32_colour_resolve(&s->fp32_colour, o->width, o->height, s->samples_accumulated);
    render_show_image(s, o, poll);
}

// One further image of the same view at jitter index k, its reference (and
// with rebasing its orbit) kept from the previous one.
static enum render_result render_sample(struct render *s, struct render_options *o,
                                        struct poll *poll, int k, bool quiet)
{
    float dx = 0, dy = 0;
    render_jitter(k, &dx, &dy);
    fp32_fillc_jitter(&s->fp32_fillc, dx, dy);
    s->sample_index = k;
    ref_set_keep_oldest(s->refs);
    render_start(s, o);
    s->resampling = true;
    s->quiet = quiet;
    enum render_result r = render_image(s, o, poll);
    s->resampling = false;
    s->quiet = false;
    return r;
}

enum render_result render_do(struct render *render, struct render_options *render_options,
                             struct poll *poll)
{
    struct render_options *o = render_options;
    int samples = o->colour.samples;
    if (samples == 1 || (samples == 0 && !poll->interactive))
    {
        fp32_fillc_jitter(&render->fp32_fillc, 0, 0);
        return render_image(render, o, poll);
    }
    if (poll->interactive)
    {
        fp32_fillc_jitter(&render->fp32_fillc, 0, 0);
        // the centre sample converges on screen as without samples; then,
        // while nothing changes, the others sharpen it
        enum render_result r = render_image(render, o, poll);
        if (r != render_complete || render->timeout || render->broken)
        {
            return r;
        }
        if (render->samples_accumulated == 0 || !same_look(render, o))
        {
            render->samples_accumulated = 0;
            render_accumulate(render, o, poll);
        }
        else
        {
            // a redisplay of the finished mean
            fp32_colour_resolve(&render->fp32_colour, o->width, o->height,
                                render->samples_accumulated);
            render_show_image(render, o, poll);
        }
        while (samples == 0 || render->samples_accumulated < samples)
        {
            r = render_sample(render, o, poll, render->sample_index + 1, true);
            if (r != render_complete || render->timeout || render->broken)
            {
                return r;
            }
            render_accumulate(render, o, poll);
        }
        return render_complete;
    }
    // Batch: the jittered samples first, the centre one last.
    render->samples_accumulated = 0;
    fp32_fillc_jitter(&render->fp32_fillc, 0, 0);
    for (int k = 1; k <= samples; ++k)
    {
        int index = k == samples ? 0 : k;
        enum render_result r;
        if (k == 1)
        {
            // the view's first image: a new view starts afresh
            float dx = 0, dy = 0;
            render_jitter(index, &dx, &dy);
            fp32_fillc_jitter(&render->fp32_fillc, dx, dy);
            render->quiet = index != 0;
            r = render_image(render, o, poll);
            render->quiet = false;
        }
        else
        {
            r = render_sample(render, o, poll, index, index != 0);
        }
        if (r != render_complete || render->broken)
        {
            // a sample that could not be made leaves the image unmade
            return r;
        }
        render_accumulate(render, o, poll);
        if (render->timeout)
        {
            break;
        }
    }
    fp32_fillc_jitter(&render->fp32_fillc, 0, 0);
    return render_complete;
}
