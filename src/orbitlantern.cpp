// The main module: start-up, input callbacks, the run loops
// and the orderly shutdown.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <mpfr.h>

#include "allocation.h"
#include "context.h"
#include "film_assemble.h"
#include "film_keyframe.h"
#include "filename.h"
#include "fpxx_bla.h"
#include "interact.h"
#include "logging.h"
#include "metadata.h"
#include "parse.h"
#include "part.h"
#include "points.h"
#include "poll.h"
#include "progress.h"
#include "recolour.h"
#include "record.h"
#include "render.h"
#include "render_options.h"
#include "shader.h"
#include "startup.h"
#include "stopwatch.h"
#include "tiling.h"
#include "vram.h"
#include "zoom.h"

extern double mouse_x, mouse_y; // last cursor position (globals.cpp)

static void motion_handler(GLFWwindow *window, double x, double y)
{
    (void)window;
    mouse_x = x;
    mouse_y = y;
    interact_motion(x, y);
}

// Presses zoom (and, held, zoom on) or start a drag; releases end them.
static void button_handler(GLFWwindow *window, int button, int action, int mods)
{
    if (action != GLFW_PRESS && action != GLFW_RELEASE)
    {
        return;
    }
    enum button b;
    switch (button)
    {
    case GLFW_MOUSE_BUTTON_LEFT:
        b = b_left;
        break;
    case GLFW_MOUSE_BUTTON_RIGHT:
        b = b_right;
        break;
    case GLFW_MOUSE_BUTTON_MIDDLE:
        b = b_middle;
        break;
    default:
        return;
    }
    if (action == GLFW_RELEASE)
    {
        interact_release(b, mouse_x, mouse_y);
        return;
    }
    double now = (double)counter_now() / (double)counter_frequency();
    // Space held makes the left button drag, for pointers without a middle one.
    bool pan = glfwGetKey(window, GLFW_KEY_SPACE) == GLFW_PRESS;
    interact_press(b, mouse_x, mouse_y, mods & GLFW_MOD_SHIFT, mods & GLFW_MOD_CONTROL, pan, now);
}

static void size_handler(GLFWwindow *window, int width, int height)
{
    (void)window;
    interact_resize(width, height);
}

static bool key_down(GLFWwindow *window, int key)
{
    return glfwGetKey(window, key) == GLFW_PRESS;
}

static void scroll_handler(GLFWwindow *window, double xoffset, double yoffset)
{
    (void)xoffset;
    if (yoffset == 0)
    {
        return;
    }
    // Scroll events carry no modifier bits, so the key state is read.
    bool shift = key_down(window, GLFW_KEY_LEFT_SHIFT) || key_down(window, GLFW_KEY_RIGHT_SHIFT);
    bool ctrl = key_down(window, GLFW_KEY_LEFT_CONTROL) || key_down(window, GLFW_KEY_RIGHT_CONTROL);
    interact_mouse(yoffset > 0 ? b_up : b_down, mouse_x, mouse_y, shift, ctrl);
}

// The colour keys, a block of their own: P palette, D density, C colour
// cycling while held, L slope shading, M colouring method; Shift reverses P,
// D and C. True when the key was one of them.
static bool colour_key_handler(int key, int action, int mods)
{
    bool shift = mods & GLFW_MOD_SHIFT;
    if (key == GLFW_KEY_C && action != GLFW_REPEAT)
    {
        interact_colour_key(action == GLFW_PRESS ? ck_cycle_start : ck_cycle_stop, shift);
        return true;
    }
    if (action != GLFW_PRESS)
    {
        return key == GLFW_KEY_P || key == GLFW_KEY_D || key == GLFW_KEY_L || key == GLFW_KEY_M;
    }
    switch (key)
    {
    case GLFW_KEY_P:
        interact_colour_key(ck_palette, shift);
        return true;
    case GLFW_KEY_D:
        interact_colour_key(ck_density, shift);
        return true;
    case GLFW_KEY_L:
        interact_colour_key(ck_slope, shift);
        return true;
    case GLFW_KEY_M:
        interact_colour_key(ck_method, shift);
        return true;
    default:
        return false;
    }
}

static void key_press_handler(GLFWwindow *window, int key, int scancode, int action, int mods)
{
    (void)window;
    (void)scancode;
    if (colour_key_handler(key, action, mods))
    {
        return;
    }
    // Repeats are ignored, so that holding a key acts once.
    if (action == GLFW_REPEAT)
    {
        log_message(LOG_DEBUG, "key %d repeat ignored\n", key);
    }
    if (action != GLFW_PRESS)
    {
        return;
    }
    enum key k;
    if (GLFW_KEY_0 <= key && key <= GLFW_KEY_9)
    {
        k = (enum key)(k_weight_0 + (key - GLFW_KEY_0));
    }
    else
    {
        switch (key)
        {
        case GLFW_KEY_E:
            k = k_show_glitches;
            break;
        case GLFW_KEY_Q:
        case GLFW_KEY_ESCAPE:
            k = k_quit;
            break;
        case GLFW_KEY_S:
            k = k_save_screenshot;
            break;
        case GLFW_KEY_LEFT:
            k = k_left;
            break;
        case GLFW_KEY_RIGHT:
            k = k_right;
            break;
        case GLFW_KEY_UP:
            k = k_up;
            break;
        case GLFW_KEY_DOWN:
            k = k_down;
            break;
        case GLFW_KEY_PAGE_UP:
            k = k_zoom_in;
            break;
        case GLFW_KEY_PAGE_DOWN:
            k = k_zoom_out;
            break;
        case GLFW_KEY_BACKSPACE:
            k = k_back;
            break;
        case GLFW_KEY_F11:
            k = k_fullscreen;
            break;
        case GLFW_KEY_K:
            k = k_save_location;
            break;
        case GLFW_KEY_N:
            k = k_find_minibrot;
            break;
        case GLFW_KEY_SPACE:
            k = k_cancel;
            break;
        default:
            return;
        }
    }
    interact_keyboard(k, mods & GLFW_MOD_SHIFT, mods & GLFW_MOD_CONTROL);
}

// Computes images until the window is flagged to close, recomputing whenever
// the user changes the view and sleeping in the event queue otherwise.
static void interactive_loop(struct context *window, struct render *render,
                             struct render_options *render_options, struct filename *filename,
                             struct record *record, struct progress *progress)
{
    struct poll *poll = poll_new(window, true, render_options, 0.01, 0.1, filename, record);
    poll->progress = progress;
    while (!context_should_close(window))
    {
        progress_view(progress, render_options->radius, render_options->method);
        enum render_result result = render_do(render, render_options, poll);
        if (context_should_close(window))
        {
            break;
        }
        if (result == render_complete)
        {
            // the search for a minibrot looks for periods up to about this
            interact.iterations = render->largest_iterations;
            // The time of the image's last step: a recolouring adds none.
            progress_image_done(progress, progress->image_seconds, false);
            while (poll_ui(poll, true) == poll_continue)
            {
            }
        }
    }
    poll_delete(poll);
}

// Whether the view of `o` needs the exponent textures of deep views.
static bool deep_view(const struct render_options *o)
{
    return o->method == render_method_fpxx && o->rebase;
}

// Moves the run on to the view of the next frame or tile. A view that no render
// method can hold, or whose textures cannot be had, is logged at `level` and
// ends the run (the context is flagged to close); returns false then.
static bool next_view(struct context *window, struct render_options *o, const mpfr_t cx,
                      const mpfr_t cy, const mpfr_t r, enum log_level_t level)
{
    if (!render_options_set_location(o, cx, cy, r))
    {
        render_log_view_out_of_range(level, cx, cy, r, o->width, o->height, FP64);
        context_set_should_close(window);
        return false;
    }
    if (!vram_view_fits(level, vram_start, deep_view(o), o->width, o->height))
    {
        context_set_should_close(window);
        return false;
    }
    return true;
}

// Whether the image at `name` is to be rendered: under an --output prefix a
// complete image of the run's size is kept unless --overwrite, anything else
// there is refused. Time-stamped names are the run's own; one that exists
// was written in the same second by an earlier run, whose view may differ,
// so it is replaced as it always was.
static bool batch_wanted(const struct options *options, const char *name)
{
    if (options->overwrite || !options->output)
    {
        return true;
    }
    switch (filename_check(name, options->width, options->height))
    {
    case filename_free:
        return true;
    case filename_complete:
        log_message(LOG_NOTICE, "complete, not rendered again: %s\n", name);
        return false;
    default:
        log_message(LOG_ERROR, "output file exists, not overwritten: %s\n", name);
        return false;
    }
}

// Renders every frame's every tile of this part of the run with a growing
// time budget and saves each finished image with its metadata. Images of
// other parts are passed over without rendering, keeping their place in the
// sequence, so that their names and metadata are those of the whole run.
// Returns the number of failures: images that could not be made (verdict
// "error"), which are not saved, and a next frame or tile whose view cannot
// be had, which ends the run early.
static int batch_loop(struct context *window, const struct options *options, struct render *render,
                       struct render_options *render_options, struct tiling *tiling,
                       struct zoom *zoom, struct filename *filename, struct record *record,
                       struct progress *progress)
{
    struct poll *poll = poll_new(window, false, render_options, 0.1, 1.0, filename, record);
    poll->progress = progress;
    int frames = options->zoom ? options->zoom_frames : 1;
    int cols = options->tile ? options->tile_width : 1;
    int rows = options->tile ? options->tile_height : 1;
    double timeout;
    if (options->timeout > 0)
    {
        timeout = options->timeout;
    }
    else if (options->zoom)
    {
        timeout = 10;
    }
    else if (options->tile)
    {
        timeout = 600;
    }
    else
    {
        timeout = INFINITY;
    }
    struct stopwatch *tile_time = stopwatch_new();
    int errors = 0;
    for (int frame = 0; !context_should_close(window) && frame < frames; ++frame)
    {
        for (int row = 0; !context_should_close(window) && row < rows; ++row)
        {
            for (int col = 0; !context_should_close(window) && col < cols; ++col)
            {
                char *name = filename_name(filename, record_extension(record), frame, col, row);
                bool mine = part_of_image(frame, row, col, cols, rows, options->part_count) ==
                            options->part_index;
                enum render_result result = render_complete;
                if (mine && batch_wanted(options, name))
                {
                    stopwatch_reset(tile_time);
                    poll_set_timeout(poll, timeout);
                    progress_image(progress, frame, row, col,
                                   (long)render_options->width * render_options->height);
                    result = render_do(render, render_options, poll);
                    double tile_took = stopwatch_elapsed(tile_time);
                    if (1.1 * tile_took > timeout)
                    {
                        timeout = 1.1 * tile_took;
                    }
                    if (!context_should_close(window) && result == render_complete)
                    {
                        if (render->broken)
                        {
                            log_message(LOG_ERROR, "not saved, the image could not be made: %s\n",
                                        name);
                            errors += 1;
                        }
                        else
                        {
                            int pass = render_options->method == render_method_fpxx
                                           ? render->pass + 1
                                           : 0;
                            char *comment = collect_metadata_to_string(
                                "# ", render_options, options->tile ? tiling : NULL,
                                options->zoom ? zoom : NULL, pass);
                            record_do(record, name, render_options->width,
                                      render_options->height, comment);
                            free(comment);
                        }
                        progress_image_done(progress, tile_took, render->timeout);
                    }
                }
                free(name);
                if (!context_should_close(window) && result == render_complete && options->tile)
                {
                    tiling_next(tiling);
                    errors += !next_view(window, render_options, tiling->centerx,
                                         tiling->centery, tiling->radius, LOG_ERROR);
                }
            }
        }
        if (!context_should_close(window) && options->zoom)
        {
            zoom_next(zoom);
            errors += !next_view(window, render_options, zoom->centerx, zoom->centery,
                                 zoom->radius, LOG_ERROR);
        }
        if (!context_should_close(window) && options->tile)
        {
            tiling_end(tiling);
            tiling_begin(tiling, options->tile_width, options->tile_height, options->width,
                         options->height, render_options->centerx, render_options->centery,
                         render_options->radius);
            tiling_next(tiling);
            errors += !next_view(window, render_options, tiling->centerx, tiling->centery,
                                 tiling->radius, LOG_ERROR);
        }
    }
    stopwatch_delete(tile_time);
    poll_delete(poll);
    return errors;
}

// Before anything is rendered: every output file of this part that exists
// must be a complete image (kept) unless --overwrite, so that a re-run never
// destroys results. False after a FATAL line.
static bool batch_outputs_free(const struct options *options, const struct filename *filename)
{
    if (options->overwrite || options->interactive)
    {
        return true;
    }
    int frames = options->zoom ? options->zoom_frames : 1;
    int cols = options->tile ? options->tile_width : 1;
    int rows = options->tile ? options->tile_height : 1;
    long count = (long)frames * rows * cols;
    for (long index = 0; index < count; ++index)
    {
        int col = (int)(index % cols), row = (int)(index / cols % rows);
        int frame = (int)(index / cols / rows);
        if (part_of_image(frame, row, col, cols, rows, options->part_count) != options->part_index)
        {
            continue;
        }
        char *name = filename_name(filename, record_format_name(options->format), frame, col, row);
        bool other = filename_check(name, options->width, options->height) == filename_other;
        if (other)
        {
            log_message(LOG_FATAL, "output file exists: %s (--overwrite replaces it)\n", name);
        }
        free(name);
        if (other)
        {
            return false;
        }
    }
    return true;
}

// Takes the colouring of a loaded image's metadata block into the fields the
// command line did not set. False after an ERROR line on a malformed value.
static bool load_look(const struct options *options, struct render_options *o, const char *block)
{
    if (!colour_from_metadata(&o->colour, block, options->file_to_load))
    {
        return false;
    }
    char value[64];
    if (!options->weight_given && record_block_value(block, "colour.weight", value, sizeof(value)))
    {
        double w = atof(value);
        o->weight = isfinite(w) ? w : o->weight;
    }
    if (!options->glitches_given &&
        record_block_value(block, "colour.showglitches", value, sizeof(value)))
    {
        o->show_glitches = strcmp(value, "yes") == 0;
    }
    return true;
}

int main(int argc, char **argv)
{
    log_target = stderr;
    allocation_mp_install();

    struct options options;
    options_init(&options);
    if (!parse_command_line(&options, argc, argv))
    {
        log_message(LOG_FATAL, "couldn't parse command line\n");
        return 1;
    }
    if (!options_reconcile(&options))
    {
        return 1;
    }

    struct render_options render_options;
    render_options_init(&render_options);
    render_options.show_glitches = options.show_glitches;
    render_options.weight = options.weight;
    render_options.calculate_de = options.render_de;
    render_options.show_de = options.render_de;
    render_options.max_glitch = options.max_glitch;
    render_options.sharpness = options.sharpness;
    render_options.series_approx = options.series_approx;
    render_options.rebase = options.rebase;
    render_options.bla = options.bla;
    render_options.width = options.width;
    render_options.height = options.height;
    render_options.win_width = options.win_width;
    render_options.win_height = options.win_height;
    colour_copy(&render_options.colour, &options.colour);
    if (options.view_supplied)
    {
        if (!render_options_set_location(&render_options, options.centerx, options.centery,
                                         options.radius))
        {
            render_log_view_out_of_range(LOG_FATAL, options.centerx, options.centery,
                                         options.radius, options.width, options.height, FP64);
            return 1;
        }
    }
    else
    {
        render_options.method = render_method_fp32;
        mpfr_set_d(render_options.centerx, -0.75, MPFR_RNDN);
        mpfr_set_d(render_options.centery, 0.0, MPFR_RNDN);
        mpfr_set_d(render_options.radius, 2.0, MPFR_RNDN);
    }
    render_options.filename = options.file_to_load;
    DE = options.render_de;

    if (options.version)
    {
        log_target = stdout;
        print_version();
        return 0;
    }
    if (options.help)
    {
        log_target = stdout;
        print_usage(argv[0]);
        return 0;
    }

    log_level = options.log_level;
    print_banner();

    if (options.recolour || options.assemble)
    {
        int status = options.recolour ? recolour_run(&options) : film_assemble_main(&options);
        render_options_end(&render_options);
        options_end(&options);
        return status;
    }

    if (options.file_to_load)
    {
        mpfr_t cx, cy, cz;
        mpfr_init2(cx, 53);
        mpfr_init2(cy, 53);
        mpfr_init2(cz, 53);
        bool loaded = load_parameter_file(options.file_to_load, cx, cy, cz);
        bool usable = !loaded || render_options_set_location(&render_options, cx, cy, cz);
        if (!usable)
        {
            render_log_view_out_of_range(LOG_FATAL, cx, cy, cz, options.width, options.height,
                                         FP64);
        }
        mpfr_clear(cx);
        mpfr_clear(cy);
        mpfr_clear(cz);
        if (!loaded)
        {
            log_message(LOG_FATAL, "failed to load parameters: %s\n", options.file_to_load);
            log_result(options.file_to_load, result_parse, render_method_fp32, 0, 0, 0, 0, 0);
            return 1;
        }
        if (!usable)
        {
            return 1;
        }
        // an image of this program brings its look, where the command line
        // left it open
        char *block = load_metadata_block(options.file_to_load);
        if (block && !load_look(&options, &render_options, block))
        {
            free(block);
            return 1;
        }
        free(block);
    }

    // a film checks its own outputs once it knows its plan
    if (options.output && !options.film)
    {
        struct filename names;
        filename_begin(&names);
        names.prefix = options.output;
        if (!batch_outputs_free(&options, &names))
        {
            return 1;
        }
    }

    // Batch runs (and --overhead) also run without a display, headless. The
    // frames of a headless run are not presented (render.offscreen), so its
    // pbuffer is never drawn into and is kept small: the driver clears every
    // surface it allocates.
    struct context window;
    if (!context_begin(&window, options.interactive && !options.overhead, 16, 16))
    {
        return 1;
    }
    FP64 = window.major > 3;
    if (!FP64)
    {
        log_message(LOG_WARN, "no FP64 support available, zoom depth will be limited\n");
        // Single precision is left, for any view within its range.
        if (!render_method_for_view(&render_options.method, render_options.centerx,
                                    render_options.centery, render_options.radius, options.width,
                                    options.height, false))
        {
            render_log_view_out_of_range(LOG_FATAL, render_options.centerx,
                                         render_options.centery, render_options.radius,
                                         options.width, options.height, false);
            context_end(&window);
            return 1;
        }
    }

    // the state mode decides what the engine allocates, so it comes first
    points_choose_mode();
    vram_start = vram_available();
    vram_report(vram_start, options.width, options.height, FP64 ? fpxx_bla_orbit_limit() : 0,
                options.colour.samples);

    // Both sizes, and the memory the first view needs, are checked while the
    // window is still hidden and small.
    int tiled_cols = options.tile ? options.tile_width : 1;
    int tiled_rows = options.tile ? options.tile_height : 1;
    bool window_shown = options.interactive && !options.overhead;
    if (!render_size_supported(options.width, options.height, tiled_cols, tiled_rows) ||
        !render_window_supported(options.win_width, options.win_height) ||
        !vram_size_fits(vram_start, options.width, options.height, window_shown,
                        options.win_width, options.win_height, tiled_cols, tiled_rows) ||
        !vram_view_fits(LOG_FATAL, vram_start, deep_view(&render_options), options.width,
                        options.height))
    {
        context_end(&window);
        return 1;
    }
    // The interactive window can be resized up to what the GPU can draw.
    context_show(&window, options.win_width, options.win_height,
                 options.interactive ? render_size_limit() : 0);
    struct render render;
    render.begun = false;
    render_begin(&render);
    // The interactive window's frames show the last one moved to a new view.
    render.display.enabled = options.interactive;
    // a headless context has no window to present the frames in
    render.offscreen = !window.window;
    render.short_draws = options.interactive;
    render_reshape(&render, options.width, options.height);
    if (render.out_of_memory)
    {
        render_end(&render);
        context_end(&window);
        return 1;
    }

    struct zoom zoom;
    struct tiling tiling;
    bool started = true; // false when the first frame or tile cannot be shown
    if (options.interactive)
    {
        log_message(LOG_INFO, "interactive begin\n");
    }
    if (options.interactive && window.window)
    {
        glfwSetKeyCallback(window.window, key_press_handler);
        glfwSetMouseButtonCallback(window.window, button_handler);
        glfwSetScrollCallback(window.window, scroll_handler);
        glfwSetCursorPosCallback(window.window, motion_handler);
        glfwSetWindowSizeCallback(window.window, size_handler);
    }
    if (options.interactive)
    {
        interact_begin(options.win_width, options.win_height, render_options.centerx,
                       render_options.centery, render_options.radius, render_options.weight,
                       render_options.show_glitches);
        interact_set_colour(&render_options.colour);
    }
    if (options.zoom)
    {
        log_message(LOG_INFO, "zoom begin\n");
        zoom_begin(&zoom, options.zoom_frames, render_options.centerx, render_options.centery);
        zoom_next(&zoom);
        started = next_view(&window, &render_options, zoom.centerx, zoom.centery, zoom.radius,
                            LOG_FATAL);
    }
    if (options.tile)
    {
        log_message(LOG_INFO, "tile begin\n");
        tiling_begin(&tiling, options.tile_width, options.tile_height, options.width,
                     options.height, render_options.centerx, render_options.centery,
                     render_options.radius);
        if (tiling_next(&tiling))
        {
            started = started && next_view(&window, &render_options, tiling.centerx,
                                           tiling.centery, tiling.radius, LOG_FATAL);
        }
        else
        {
            context_set_should_close(&window);
        }
    }
    if (options.oneshot)
    {
        log_message(LOG_INFO, "one-shot begin\n");
    }
    struct filename filename;
    filename_begin(&filename);
    filename.prefix = options.output;
    struct record record;
    record_begin(&record);
    record.format = options.format;
    // Progress goes to the window title when interactive, else to a terminal
    // on standard error (or wherever --progress sends it).
    struct progress progress;
    bool terminal = isatty(fileno(stderr));
    bool line = !options.interactive &&
                (options.progress == 1 || (options.progress < 0 && terminal));
    progress_begin(&progress, line ? stderr : NULL, terminal,
                   options.interactive && options.progress != 0 ? window.window : NULL,
                   options.interactive ? 0 : options.zoom ? options.zoom_frames : 1,
                   options.tile ? options.tile_height : 1, options.tile ? options.tile_width : 1);

    int errors = 0; // batch images that could not be made, or a run ended early
    bool made = true; // false when a film could not be made
    if (started && !options.overhead)
    {
        if (options.interactive)
        {
            interactive_loop(&window, &render, &render_options, &filename, &record, &progress);
        }
        else if (options.film)
        {
            made = film_make(&window, &options, &render, &render_options, &filename, &record,
                             &progress, render_size_limit());
        }
        else
        {
            errors = batch_loop(&window, &options, &render, &render_options, &tiling, &zoom,
                                &filename, &record, &progress);
        }
    }
    progress_end(&progress);
    if (!options.interactive || options.overhead)
    {
        // Every image of a batch run is written and closed: the textures,
        // the context, the driver's threads and the memory go back to the
        // system with the process, which ends them at once, where releasing
        // them one by one took 30 ms and more.
        fflush(stdout);
        fflush(stderr);
        _exit(started && made && errors == 0 ? 0 : 1);
    }

    if (options.interactive)
    {
        interact_end();
    }
    if (options.tile)
    {
        tiling_end(&tiling);
    }
    if (options.zoom)
    {
        zoom_end(&zoom);
    }
    render_end(&render);
    record_end(&record);
    context_end(&window);
    render_options_end(&render_options);
    options_end(&options);
    return started && made && errors == 0 ? 0 : 1;
}
