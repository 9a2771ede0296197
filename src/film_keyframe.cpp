// The keyframes of a zoom film: rendered by the engine one at a time and
// written as EXR files with the film's metadata.
#include "film_keyframe.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "allocation.h"
#include "context.h"
#include "film.h"
#include "film_assemble.h"
#include "film_encode.h"
#include "filename.h"
#include "logging.h"
#include "metadata.h"
#include "part.h"
#include "perturb.h"
#include "points.h"
#include "poll.h"
#include "progress.h"
#include "record.h"
#include "record_exr.h"
#include "render.h"
#include "render_options.h"
#include "startup.h"
#include "stopwatch.h"
#include "utility.h"
#include "vram.h"

// True when keyframe k is one this part renders (--part I/N): keyframes are
// dealt as the frames of a zoom are.
static bool keyframe_mine(const struct options *options, int k)
{
    // The run and the check of existing files both ask this one function, so a part looks at and
    // writes the same set of names.
    return part_of_image(k, 0, 0, 1, 1, options->part_count) == options->part_index;
}

// Rendering (film_keyframe_options) and the test of a file already on disk (keyframe_state) both
// take the size from here, so a kept file has the size a new rendering would have.
void film_keyframe_size(const struct film *f, int k, int *width, int *height)
{
    bool strip = film_keyframe_is_strip(f, k);
    *width = strip ? f->strip_width : f->flat_size;
    *height = strip ? f->strip_height : f->flat_size;
}

// Changes just the size, the expmap flag, the colour samples and the location in `o` and leaves
// the other settings to the caller, which lets film_keyframe_run reuse one record for keyframe
// after keyframe. The size must be set first, because the radius below is worked out from o->width
// and o->height.
bool film_keyframe_options(const struct film *f, int k, struct render_options *o)
{
    film_keyframe_size(f, k, &o->width, &o->height);
    o->expmap = film_keyframe_is_strip(f, k);
    // one sample a pixel: the film's samples are in the keyframe's size
    o->colour.samples = 1;
    mpfr_t r;
    mpfr_init2(r, 53);
    film_keyframe_inner_radius(f, k, r);
    if (o->expmap)
    {
        // the radius a strip carries: its inner radius r0 over expmap_scale
        mpfr_div_d(r, r, expmap_scale(o->width, o->height), MPFR_RNDN);
    }
    else
    {
        // the disc with a pixel to spare on every side
        mpfr_mul_si(r, r, f->flat_size, MPFR_RNDN);
        // With a flat_size of 1002 the radius grows by 1002/1000, so the disc itself spans 1000 of
        // the 1002 pixels. The pixel spacing becomes 2 r / (flat_size - 2), the one finest_spacing
        // counts with. flat_size must be above 2.
        mpfr_div_si(r, r, f->flat_size - 2, MPFR_RNDN);
    }
    bool ok = render_options_set_location(o, f->centerx, f->centery, r);
    if (!ok)
    {
        render_log_view_out_of_range(LOG_ERROR, f->centerx, f->centery, r, o->width, o->height,
                                     FP64);
    }
    // Reached with or without a valid location, and after the error line, which still prints r.
    mpfr_clear(r);
    return ok;
}

char *film_keyframe_name(const struct filename *names, int k)
{
    return filename_name(names, "exr", k, -1, -1);
}

// Fills a zeroed name record with nothing but the prefix, so a film can be assembled from its
// prefix alone while the names still come from film_keyframe_name.
char *film_keyframe_name_prefix(const char *prefix, int k)
{
    struct filename names;
    memset(&names, 0, sizeof(names));
    names.prefix = prefix;
    return film_keyframe_name(&names, k);
}

// `kind` becomes part of the last two keys: "keyframe" with index 3 and count 40 gives "#
// film.keyframe 3" and "# film.keyframes 40". That second key also stands earlier in the block, so
// count has to agree with f->keyframes, as it does in the calls here.
char *film_metadata(const struct film *f, const char *kind, long index, long count)
{
    char *text = NULL;
    // MPFR's own printf is needed for %Re, which prints an mpfr_t in full instead of squeezing it
    // through a double.
    int n = mpfr_asprintf(&text,
                          "# film yes\n"
                          "# film.real %Re\n"
                          "# film.imag %Re\n"
                          "# film.radius %Re\n"
                          "# film.depth %.16e\n"
                          "# film.width %d\n"
                          "# film.height %d\n"
                          "# film.samples %d\n"
                          "# film.fps %.16e\n"
                          "# film.halvingtime %.16e\n"
                          "# film.keyframes %d\n"
                          "# film.frames %lld\n"
                          "# film.%s %ld\n"
                          "# film.%ss %ld\n",
                          f->centerx, f->centery, f->radius, f->depth, f->width, f->height,
                          f->samples, f->fps, f->halving_time, f->keyframes,
                          (long long)f->frames, kind, index, kind, count);
    if (n < 0 || !text)
    {
        log_message(LOG_ERROR, "couldn't allocate the film's metadata\n");
        return NULL;
    }
    // a copy the caller frees with free()
    char *copy = (char *)allocation_array((size_t)n + 1, 1, "the film's metadata");
    // n leaves out the terminating zero, hence the extra byte here and in the memcpy.
    if (copy)
    {
        memcpy(copy, text, (size_t)n + 1);
    }
    // The text came from MPFR's allocator and has to go back through mpfr_free_str, whether or not
    // the copy could be had.
    mpfr_free_str(text);
    return copy;
}

// The film.* keys of a keyframe's identity.
static const char *const identity_keys[] = {"film.real",    "film.imag",  "film.radius",
                                            "film.depth",   "film.width", "film.height",
                                            "film.samples", "film.keyframes"};

// Picks the identity_keys out of the block in their fixed order, so two identities can be compared
// with strcmp. The frame rate, halving time, frame count and keyframe index are not among the
// keys: a film that differs just in those can take over existing keyframes.
char *film_keyframe_identity(const char *block, const char *source)
{
    // The block's own length is room enough: a line "# film.width 1920" comes out as "film.width
    // 1920", two characters shorter, and each key is taken once. A key added to the list must be
    // distinct for this to hold.
    size_t room = strlen(block) + 1;
    char *text = (char *)allocation_array(room, 1, "a keyframe's identity");
    if (!text)
    {
        return NULL;
    }
    size_t at = 0;
    for (const char *key : identity_keys)
    {
        size_t n = 0;
        const char *v = record_block_find(block, key, &n);
        if (!v)
        {
            log_message(LOG_ERROR, "film: %s is no keyframe of a film (no %s)\n", source, key);
            free(text);
            return NULL;
        }
        // The value is a stretch of n characters inside the block, not a string of its own, so the
        // precision in %.*s is what ends it.
        at += (size_t)snprintf(text + at, room - at, "%s %.*s\n", key, (int)n, v);
    }
    return text;
}

// Compares in two steps because the identity is common to all keyframes of a film: first the film,
// as exact text, then the index. A number written with other digits counts as another film even
// when its value is equal.
bool film_keyframe_is(const char *block, const char *identity, int k, const char *name)
{
    char *mine = film_keyframe_identity(block, name);
    if (!mine)
    {
        return false;
    }
    bool same = strcmp(mine, identity) == 0;
    free(mine);
    if (!same)
    {
        log_message(LOG_ERROR, "film: %s is a keyframe of another film\n", name);
        return false;
    }
    size_t n = 0;
    const char *v = record_block_find(block, "film.keyframe", &n);
    char want[32];
    snprintf(want, sizeof(want), "%d", k);
    // The lengths are compared before the bytes, so for k = 1 a stored "12" is refused (2
    // characters against 1) rather than matched by its first digit.
    if (!v || n != strlen(want) || memcmp(v, want, n) != 0)
    {
        log_message(LOG_ERROR, "film: %s is not keyframe %d of its film\n", name, k);
        return false;
    }
    return true;
}

// What is at keyframe k's name: nothing, a complete keyframe of the film of
// `identity`, or anything else (a keyframe of another film is named in an
// ERROR line).
static enum filename_state keyframe_state(const struct film *f, int k, const char *name,
                                          const char *identity)
{
    int w = 0, h = 0;
    film_keyframe_size(f, k, &w, &h);
    enum filename_state state = filename_check(name, w, h);
    // A file that is absent or does not pass the check for its size keeps that state; its metadata
    // is not read.
    if (state != filename_complete)
    {
        return state;
    }
    struct exr_image image;
    // The image is freed below even when reading failed, so its fields must start out as zero.
    memset(&image, 0, sizeof(image));
    bool ours = false;
    if (record_exr_read_metadata(name, &image))
    {
        ours = film_keyframe_is(image.comment, identity, k, name);
    }
    record_exr_image_free(&image);
    // A file of the right size that belongs to another film, has another index or has unreadable
    // metadata ends up as filename_other, which film_keyframe_outputs_free refuses to replace.
    return ours ? filename_complete : filename_other;
}

// The identity of the plan's keyframes; null after an ERROR line.
static char *plan_identity(const struct film *f)
{
    // The plan goes through the same printing and picking as a stored keyframe, so equal films
    // give equal text. The index 0 is arbitrary, as film.keyframe is not part of the identity.
    char *lines = film_metadata(f, "keyframe", 0, f->keyframes);
    char *identity = lines ? film_keyframe_identity(lines, "the film") : NULL;
    free(lines);
    return identity;
}

bool film_keyframe_outputs_free(const struct options *options, const struct film *f,
                                const struct filename *names)
{
    if (options->overwrite)
    {
        return true;
    }
    char *identity = plan_identity(f);
    bool ok = identity != NULL;
    for (int k = 0; ok && k < f->keyframes; ++k)
    {
        // Names that belong to other parts are not looked at, so several parts can share one
        // directory.
        if (!keyframe_mine(options, k))
        {
            continue;
        }
        char *name = film_keyframe_name(names, k);
        // Absent files pass, and so do complete keyframes of this film, which film_keyframe_run
        // will then keep.
        if (name && keyframe_state(f, k, name, identity) == filename_other)
        {
            log_message(LOG_FATAL, "output file exists: %s (--overwrite replaces it)\n", name);
            ok = false;
        }
        free(name);
    }
    free(identity);
    return ok;
}

// The metadata block of keyframe k as rendered: the image's own, then the
// film's. Null after an ERROR line.
static char *keyframe_comment(const struct film *f, int k, const struct render *render,
                              const struct render_options *o)
{
    // For perturbation the pass index is turned into a count, so a render that ended at pass 0 is
    // recorded as 1 pass; the other methods record 0.
    int pass = o->method == render_method_fpxx ? render->pass + 1 : 0;
    char *image = collect_metadata_to_string("# ", o, NULL, NULL, pass);
    char *film = film_metadata(f, "keyframe", k, f->keyframes);
    char *text = NULL;
    if (image && film)
    {
        size_t a = strlen(image), b = strlen(film);
        // The 64 spare bytes hold the closing map line: "# film.map flat" with its newline and
        // terminating zero takes 17.
        text = (char *)allocation_array(a + b + 64, 1, "the keyframe's metadata");
        if (text)
        {
            snprintf(text, a + b + 64, "%s%s# film.map %s\n", image, film,
                     o->expmap ? "exp" : "flat");
        }
    }
    free(image);
    free(film);
    return text;
}

// The finest pixel spacing among the keyframes: the innermost strip's inner
// row, or the flat keyframe's pixels.
static floatexp finest_spacing(const struct film *f)
{
    // Both spacings are for a radius of 1. A strip's row goes once around the circle, so 3600
    // pixels give 2 pi / 3600 = 0.00175, while a flat_size of 1002 gives 2 / 1000 = 0.002; the
    // strip is the finer one here.
    double strip = 2 * M_PI / f->strip_width;
    double flat = 2.0 / (f->flat_size - 2);
    // The product is a floatexp because the radius of a deep film can be smaller than a double can
    // hold.
    return fe_mul(fe_from_mpfr(f->radius), fe_from_double(strip < flat ? strip : flat));
}

// Lends the render a shared reference and switches the record to EXR for the length of the run.
// Both are undone at the end, so errors inside the loop set ok and break; an early return would
// leave render->shared pointing at a dead local and the record in the wrong format.
bool film_keyframe_run(struct context *window, const struct options *options,
                       const struct film *f, struct render *render,
                       struct render_options *render_options, struct filename *names,
                       struct record *record, struct progress *progress)
{
    // every perturbation keyframe takes the reference found in the last
    // (the film's own view, its deepest)
    struct shared_reference shared;
    shared_reference_begin(&shared, f->centerx, f->centery, f->radius, f->flat_size - 2,
                           f->flat_size - 2, finest_spacing(f));
    render->shared = &shared;
    // The caller's format is put back after the loop.
    enum record_format format = record->format;
    record->format = record_exr;
    struct poll *poll = poll_new(window, false, render_options, 0.1, 1.0, names, record);
    poll->progress = progress;
    int count = 0;
    for (int k = 0; k < f->keyframes; ++k)
    {
        // Progress counts this part's keyframes, whereas the "keyframe k/n" log lines number them
        // within the whole film.
        count += keyframe_mine(options, k);
    }
    progress_unit(progress, "keyframe");
    progress->frames = count;
    bool ok = true;
    double timeout = options->timeout > 0 ? options->timeout : INFINITY;
    char *identity = plan_identity(f);
    struct stopwatch *took = stopwatch_new();
    struct stopwatch *run = stopwatch_new();
    stopwatch_reset(run);
    // These counters may already hold work from before this run, so their starting values are kept
    // and subtracted for the report.
    double orbit0 = render->fpxx_bla.run_reference_seconds;
    double tables0 = render->fpxx_bla.run_table_seconds;
    int orbits0 = render->fpxx_bla.orbits;
    int done = 0, rendered = 0;
    // Indexed by o->method, so the method values must stay within 0 to 2; another method needs a
    // longer array.
    int methods[3] = {0, 0, 0}, floatexps = 0;
    for (int k = 0; ok && k < f->keyframes && !context_should_close(window); ++k)
    {
        if (!keyframe_mine(options, k))
        {
            continue;
        }
        char *name = film_keyframe_name(names, k);
        if (!name)
        {
            ok = false;
            break;
        }
        if (!film_keyframe_options(f, k, render_options))
        {
            free(name);
            ok = false;
            break;
        }
        const struct render_options *o = render_options;
        // The test for identity comes before keyframe_state, which compares against it as a string
        // and cannot take null. A kept keyframe counts as done for the progress but not as
        // rendered.
        if (!options->overwrite && identity &&
            keyframe_state(f, k, name, identity) == filename_complete)
        {
            log_message(LOG_NOTICE, "complete, not rendered again: %s\n", name);
            free(name);
            done += 1;
            continue;
        }
        log_message(LOG_INFO, "keyframe %d/%d: %s\n", k + 1, f->keyframes, name);
        stopwatch_reset(took);
        // The limit is set anew for each keyframe rendered, so a slow one does not use up the time
        // of the next.
        poll_set_timeout(poll, timeout);
        // The cast applies to the width before the multiplication, which is therefore done in long
        // rather than int.
        progress_image(progress, done, 0, 0, (long)o->width * o->height);
        enum render_result result = render_do(render, render_options, poll);
        // a keyframe's storage that could not be had (render_reshape said so)
        if (context_should_close(window) || result != render_complete || render->out_of_memory)
        {
            log_message(LOG_ERROR, "film: keyframe %d was not finished\n", k);
            free(name);
            ok = false;
            break;
        }
        // Running out of time is not a failure: the image is written as it stands and the loop
        // goes on.
        if (render->timeout)
        {
            log_message(LOG_WARN, "film: keyframe %d ran out of time: the film shows it as far "
                                  "as it got\n",
                        k);
        }
        methods[o->method] += 1;
        if (o->method == render_method_fpxx && o->rebase)
        {
            // Adding fe counts keyframes as long as it is 0 or 1.
            floatexps += render->fpxx_bla.fe;
        }
        char *comment = keyframe_comment(f, k, render, o);
        // A failed write does not break out here: the names are freed, the counters updated, and
        // the loop's own condition then stops it.
        ok = comment && record_do(record, name, o->width, o->height, comment);
        free(comment);
        free(name);
        progress_image_done(progress, stopwatch_elapsed(took), render->timeout);
        done += 1;
        rendered += 1;
    }
    // the work the keyframes shared, against all of theirs
    double seconds = stopwatch_elapsed(run);
    double orbit = render->fpxx_bla.run_reference_seconds - orbit0;
    double tables = render->fpxx_bla.run_table_seconds - tables0;
    log_message(LOG_INFO,
                "film: %d keyframes in %.1f s: %d fp32, %d fp64, %d perturbation (%d of them "
                "with floatexp deviations)\n",
                rendered, seconds, methods[render_method_fp32], methods[render_method_fp64],
                methods[render_method_fpxx], floatexps);
    // The percentage covers search and orbit but not the tables: 2 s of search and 3 s of orbit in
    // a run of 100 s are reported as 5 %. A run of zero length reports 0 instead of dividing by
    // it.
    log_message(LOG_INFO,
                "film: reference search %.2f s, orbit %.2f s (%lld iterations, started %d "
                "times), tables %.2f s: reference work %.1f %% of the keyframes' time\n",
                shared.search_seconds, orbit, (long long)render->fpxx_bla.orbit.length,
                render->fpxx_bla.orbits - orbits0, tables,
                seconds > 0 ? 100 * (shared.search_seconds + orbit) / seconds : 0.0);
    stopwatch_delete(run);
    stopwatch_delete(took);
    free(identity);
    poll_delete(poll);
    progress_unit(progress, NULL);
    record->format = format;
    // The pointer is cleared before the reference it points at is ended.
    render->shared = NULL;
    shared_reference_end(&shared);
    // A request to close during the last keyframe also gives false, which keeps film_make from
    // going on to the assembly.
    return ok && !context_should_close(window);
}

// Samples a frame pixel the keyframes are made for: --samples (at least one).
static int film_samples(const struct options *options)
{
    return options->colour.samples > 1 ? options->colour.samples : 1;
}

// Refuses an existing film (its first frame for PNG frames) unless --overwrite.
static bool film_outputs_free(const struct options *options, const char *name)
{
    if (options->overwrite)
    {
        return true;
    }
    // For PNG output frame 0 stands for the whole film; later frames lying there without it do not
    // stop the run.
    char *first = options->film_codec == film_codec_png ? film_encode_png_name(name, 0) : NULL;
    const char *check = first ? first : name;
    struct stat st;
    // lstat looks at the name itself, so a symbolic link counts as an existing file even when its
    // target is gone.
    bool exists = lstat(check, &st) == 0;
    if (exists)
    {
        log_message(LOG_FATAL, "output file exists: %s (--overwrite replaces it)\n", check);
    }
    free(first);
    return !exists;
}

// Opens the film and closes it again, leaving nothing: a film that cannot be
// written or encoded is known before the keyframes are rendered.
static bool film_probe(const struct options *options, const struct film *f, const char *name)
{
    struct film_encode e;
    // When begin fails it has already ended the record, so this path has nothing to release.
    if (!film_encode_begin(&e, name, options->film_codec, f->width, f->height, f->fps, NULL))
    {
        log_message(LOG_FATAL, "film: %s cannot be made\n", name);
        return false;
    }
    // For PNG frames begin checks no more than the size, so whether a file can be created is tried
    // out here.
    if (options->film_codec == film_codec_png)
    {
        // a frame's name in the directory: can a file be made there?
        char *frame = film_encode_png_name(name, 0);
        // Opening with "wb" empties a file of that name and the unlink below removes it, so
        // film_outputs_free has to come first, as it does in film_make.
        FILE *probe = frame ? fopen(frame, "wb") : NULL;
        if (!probe)
        {
            log_message(LOG_FATAL, "film: couldn't create %s\n", frame ? frame : name);
            free(frame);
            film_encode_end(&e);
            return false;
        }
        fclose(probe);
        unlink(frame);
        free(frame);
    }
    film_encode_end(&e);
    return true;
}

// The prefix of the keyframe names: --output, or the run's time stamp.
static char *keyframe_prefix(const struct filename *names)
{
    char *sample = film_keyframe_name(names, 0);
    if (!sample)
    {
        return NULL;
    }
    // NAME is PREFIX_0000.exr
    size_t n = strlen(sample);
    // The tail "_0000.exr" is 9 characters long: "zoom_0000.exr" has 13 and is cut after 4,
    // leaving "zoom".
    if (n > 9)
    {
        sample[n - 9] = 0;
    }
    return sample;
}

// Logs the textures the engine takes for the film's largest keyframe beside
// the other large allocations (INFO), with the exponent textures when the
// film's view is deep (`deep`: the deepest keyframes are then deep too);
// false after a FATAL line when they cannot be had.
static bool keyframes_fit(const struct film *f, bool deep)
{
    int w = f->strip_width, h = f->strip_height;
    // The sizes are compared in 64 bits, since a square of 50000 pixels a side has 2.5 billion
    // pixels, more than a 32-bit int holds.
    if ((int64_t)f->flat_size * f->flat_size > (int64_t)w * h)
    {
        w = h = f->flat_size;
    }
    int sets = points_state_sets();
    int64_t bytes =
        points_engine_bytes(w, h, DE, sets) + (deep ? points_deep_bytes(w, h, sets) : 0);
    log_message(LOG_INFO, "film keyframe textures: %10lld kB (%dx%d)\n", (long long)(bytes / 1024),
                w, h);
    int64_t all = vram_all_bytes(vram_start);
    if (bytes > all)
    {
        log_message(LOG_FATAL,
                    "film: keyframes of %dx%d need %lld bytes of textures, more than the %lld "
                    "bytes of video and system memory here (use a smaller --size)\n",
                    w, h, (long long)bytes, (long long)all);
        return false;
    }
    return true;
}

// Settles the start radius, plans the film, makes the cheap checks, and then renders and
// assembles. The checks stand before the rendering so that a full disk name, a missing encoder or
// too little memory shows up before hours of work.
bool film_make(struct context *window, const struct options *options, struct render *render,
               struct render_options *render_options, struct filename *names,
               struct record *record, struct progress *progress, int max_size)
{
    // This is the same record film_keyframe_run rewrites for each keyframe, so whatever the plan
    // needs of the film's view is read through it before that call.
    const struct render_options *o = render_options;
    mpfr_t start;
    mpfr_init2(start, 53);
    if (options->film_start_given)
    {
        mpfr_set(start, options->film_start, MPFR_RNDN);
    }
    else
    {
        // The cast keeps the aspect ratio fractional: 1920 / 1080 in integers would be 1.
        film_whole_set_radius(start, o->centerx, o->centery, (double)options->width / options->height);
        // A view wider than the whole set starts at its own radius, because a start below the
        // view's radius cannot make a film.
        if (mpfr_cmp(start, o->radius) < 0)
        {
            mpfr_set(start, o->radius, MPFR_RNDN);
        }
    }
    struct film f;
    bool ok = film_begin(&f, o->centerx, o->centery, o->radius, start, options->width,
                         options->height, film_samples(options), options->fps > 0 ? options->fps : 30,
                         options->halving_time > 0 ? options->halving_time : 1, max_size);
    mpfr_clear(start);
    if (!ok)
    {
        return false;
    }
    // One part of several cannot assemble the film, so it skips the checks on the film file and
    // stops after its keyframes.
    bool whole = options->part_count == 1;
    // the memory, the film and the keyframes' names, before anything is made
    ok = keyframes_fit(&f, o->method == render_method_fpxx && o->rebase) &&
         (!whole || (film_assemble_report(&f) && film_outputs_free(options, options->film_name) &&
                     film_probe(options, &f, options->film_name))) &&
         film_keyframe_outputs_free(options, &f, names);
    // Made after the checks have passed; a null prefix stops the run below just as a failed check
    // does.
    char *prefix = ok ? keyframe_prefix(names) : NULL;
    if (ok && prefix)
    {
        log_message(LOG_NOTICE, "film: %lld frames of %dx%d from %d keyframes %s_NNNN.exr of "
                                "%dx%d\n",
                    (long long)f.frames, f.width, f.height, f.keyframes, prefix, f.strip_width,
                    f.strip_height);
    }
    ok = ok && prefix &&
         film_keyframe_run(window, options, &f, render, render_options, names, record, progress);
    if (ok && !whole)
    {
        log_message(LOG_NOTICE, "film: keyframes of part %d/%d done; once every part is, "
                                "assemble the film with --assemble %s\n",
                    options->part_index, options->part_count, prefix);
    }
    // The keyframes are found again by prefix, so files kept from an earlier run are assembled
    // together with those just rendered.
    if (ok && whole)
    {
        ok = film_assemble_run(options, &f, prefix, NULL, options->film_name, &options->colour,
                               options->weight, options->show_glitches, progress);
    }
    free(prefix);
    film_end(&f);
    return ok;
}
