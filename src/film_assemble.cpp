// Assembly of a zoom film from its keyframes on the GPU, frame by frame.
#include "film_assemble.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "allocation.h"
#include "context.h"
#include "film.h"
#include "film_encode.h"
#include "film_keyframe.h"
#include "filename.h"
#include "glsl.h"
#include "logging.h"
#include "progress.h"
#include "record.h"
#include "record_exr.h"
#include "recolour.h"
#include "render.h"
#include "shader.h"
#include "startup.h"
#include "stopwatch.h"
#include "utility.h"
#include "version.h"
#include "vram.h"

// Texture units of the assembly's inputs (the colouring stage reads the
// frame's samples on unit 1, and its palette on its own unit).
enum
{
    // These two units stay apart from units 0 and 1, which film_assemble_frame borrows for a while
    // and puts back, so the atlas and the flat keyframe never displace what the colouring stage
    // reads.
    unit_atlas = 4,
    unit_flat = 5
};

// A budget of 512 MiB for decoded keyframes. The cast comes before the shift so that the
// arithmetic is done in 64 bits. cache_keyframes turns the budget into a count and keeps at least
// four keyframes even where those take more.
const int64_t film_assemble_cache_bytes = (int64_t)512 << 20;

// The most rows the strips of any frame take in the atlas: two at full
// height (the strip at the frame's corners and the next inward), the others
// at their levels, halving; with a row to spare for each.
static int atlas_rows_needed(const struct film *f)
{
    // The two outermost strips of a frame are both at level 0. With 10 strips and the corners 5.3
    // halvings out, the first strip is 4: film_keyframe_level finds -0.7 for strip 4 and 0.3 for
    // strip 5, both level 0, and 1.3 for strip 6, which is level 1.
    int rows = 2 * f->strip_height;
    for (int level = 1; level < film_assemble_max_slots; ++level)
    {
        // Rounds up as level_size does for strips: 100 rows at level 3 give (100 + 7) >> 3 = 13,
        // and level_size gives (99 >> 3) + 1 = 13. The two must agree or hold() runs out of rows.
        // The shift stops at 30 so that the int can't overflow.
        rows += (f->strip_height + (1 << (level < 30 ? level : 30)) - 1) >> (level < 30 ? level : 30);
        rows += 1;
    }
    return rows;
}

// The samples a frame pixel along each axis: two at least, more for more
// samples.
static int axis_samples(const struct film *f)
{
    // Rounding up never gives fewer samples than asked for: 5 samples become 3 along each axis, so
    // 9 in all, and 1 becomes 2 along each axis, so 4.
    int s = (int)ceil(sqrt((double)f->samples));
    return s > 2 ? s : 2;
}

// Keyframes the cache keeps: every keyframe a frame needs when the budget
// allows, so that each is read once, and at least four.
static int cache_keyframes(const struct film *f)
{
    // Four floats a texel, 16 bytes. A strip of 4096x452 takes 29622272 bytes, so 18 of them fit
    // the budget before the count is held between its two bounds. The flat keyframe's size doesn't
    // enter here.
    int64_t strip_bytes = (int64_t)f->strip_width * f->strip_height * 4 * (int64_t)sizeof(float);
    int64_t fit = film_assemble_cache_bytes / (strip_bytes > 0 ? strip_bytes : 1);
    return (int)(fit < 4                             ? 4
                 : fit > film_assemble_max_slots + 2 ? film_assemble_max_slots + 2
                                                     : fit);
}

// Adds up what film_assemble_begin and the keyframe cache will allocate, without allocating
// anything, so the sums must change together with the textures and buffers there. Host memory
// counts each cache entry at the larger of the two keyframe sizes, plus the staging buffer and one
// RGB frame.
void film_assemble_bytes(const struct film *f, int64_t *video, int64_t *host)
{
    const int64_t texel = 4 * (int64_t)sizeof(float);
    int64_t strip = (int64_t)f->strip_width * f->strip_height * texel;
    int64_t flat = (int64_t)f->flat_size * f->flat_size * texel;
    int64_t keyframe = strip > flat ? strip : flat;
    int64_t s = axis_samples(f);
    // The samples often weigh most: 1920x1080 at 2x2 samples is 8294400 of them, and at 16 raw and
    // 4 coloured bytes each they take 165888000 bytes.
    int64_t samples = (int64_t)f->width * f->height * s * s;
    // the atlas and the flat keyframe, the raw and coloured samples, the frame
    *video = (int64_t)f->strip_width * atlas_rows_needed(f) * texel + flat + samples * (texel + 4) +
             (int64_t)f->width * f->height * 4;
    *host = cache_keyframes(f) * keyframe + keyframe + (int64_t)f->width * f->height * 3;
}

// Compares the sum of video and host memory with one total, so vram_start must be set before this
// is called, as film_assemble_main does. Run it before film_assemble_begin, so that a film too
// large ends in a message and not in a failed allocation.
bool film_assemble_report(const struct film *f)
{
    int64_t video = 0, host = 0;
    film_assemble_bytes(f, &video, &host);
    log_message(LOG_INFO, "film assembly textures: %10lld kB\n", (long long)(video / 1024));
    log_message(LOG_INFO, "film keyframes read:    %10lld kB at most\n", (long long)(host / 1024));
    int64_t all = vram_all_bytes(vram_start);
    if (video + host > all)
    {
        log_message(LOG_FATAL,
                    "film: the assembly of %dx%d frames needs %lld bytes, more than the %lld "
                    "bytes of video and system memory here (use a smaller --size)\n",
                    f->width, f->height, (long long)(video + host), (long long)all);
        return false;
    }
    return true;
}

// Needs a current GL context. The film is borrowed and must outlive the record, while the prefix
// is copied. `block` is the metadata that the keyframe files are compared with; when it is null
// the film's own metadata serves instead. The shader programs are left to the first frame. On
// failure the record has already been ended.
bool film_assemble_begin(struct film_assemble *a, const struct film *f, const char *prefix,
                         const char *block, const struct colour *c, double weight,
                         bool show_glitches)
{
    // Zeroed first, because the failing paths below hand a partly filled record to
    // film_assemble_end, which skips the GL names that are still 0.
    memset(a, 0, sizeof(*a));
    a->film = f;
    // An empty range and a flat keyframe of -1 mean that the textures hold nothing yet, so the
    // first hold() can't mistake their contents for strips it needs.
    a->first = 0;
    a->last = -1;
    a->flat_slot.keyframe = -1;
    a->cache_size = cache_keyframes(f);
    a->cache = (struct film_assemble_cached *)allocation_array((size_t)a->cache_size,
                                                               sizeof(*a->cache), "keyframes");
    for (int k = 0; a->cache && k < a->cache_size; ++k)
    {
        a->cache[k].keyframe = -1;
    }
    size_t n = strlen(prefix) + 1;
    a->prefix = (char *)allocation_array(n, 1, "a file name");
    char *lines = block ? NULL : film_metadata(f, "keyframe", 0, f->keyframes);
    a->identity = block || lines ? film_keyframe_identity(block ? block : lines, "the film") : NULL;
    free(lines);
    if (!a->prefix || !a->identity || !a->cache)
    {
        film_assemble_end(a);
        return false;
    }
    memcpy(a->prefix, prefix, n);
    a->width = f->width;
    a->height = f->height;
    a->samples = axis_samples(f);
    // Each unit of weight halves the value: weight 0 gives 1, weight 1 gives 0.5 and weight -1
    // gives 2.
    a->thickness = (float)pow(0.5, weight);
    a->show_glitches = show_glitches;
    // The texture and framebuffer calls below have no result tested here. The count of GL errors
    // is remembered instead, and if it has grown by the end of the allocations, the whole setup
    // fails.
    int errors = opengl_error_printout_count;
    a->atlas_rows = atlas_rows_needed(f);
    a->atlas = texture_new(GL_TEXTURE0 + unit_atlas, GL_RGBA32F, GL_RGBA, GL_FLOAT,
                           f->strip_width, a->atlas_rows);
    a->flat = texture_new(GL_TEXTURE0 + unit_flat, GL_RGBA32F, GL_RGBA, GL_FLOAT, f->flat_size,
                          f->flat_size);
    int sw = a->width * a->samples, sh = a->height * a->samples;
    // One texel for each sample, so both sides are `samples` times the frame's. It stays in floats
    // because colouring happens after resampling; the coloured copy and the finished frame need
    // just 8 bits a channel.
    a->raw = texture_new(GL_TEXTURE1, GL_RGBA32F, GL_RGBA, GL_FLOAT, sw, sh);
    a->coloured = texture_new(GL_TEXTURE0, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, sw, sh);
    a->frame = texture_new(GL_TEXTURE0, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, a->width, a->height);
    a->raw_fbo = framebuffer_new(a->raw);
    a->frame_fbo = framebuffer_new(a->frame);
    // No vertex buffers are attached to it, but a core profile context refuses to draw unless some
    // vertex array is bound.
    glGenVertexArrays(1, &a->vao);
    GL_CHECK();
    fp32_colour_begin(&a->colour, a->coloured);
    fp32_colour_set(&a->colour, c);
    a->rgb = (unsigned char *)allocation_array((size_t)a->width * a->height, 3, "a film frame");
    // upload() packs one keyframe at a time in here, and at level 0 that is the whole keyframe.
    // The buffer is therefore sized for the larger of a strip and the flat one.
    a->staging_floats = (size_t)f->strip_width * f->strip_height * 4;
    size_t flat_floats = (size_t)f->flat_size * f->flat_size * 4;
    if (flat_floats > a->staging_floats)
    {
        a->staging_floats = flat_floats;
    }
    a->staging = (float *)allocation_array(a->staging_floats, sizeof(float), "a keyframe");
    if (!a->rgb || !a->staging || opengl_error_printout_count != errors)
    {
        log_message(LOG_ERROR, "film: couldn't allocate the assembly of %dx%d frames (keyframes "
                               "of %dx%d)\n",
                    a->width, a->height, f->strip_width, f->strip_height);
        film_assemble_end(a);
        return false;
    }
    return true;
}

// Releases what a full or partial film_assemble_begin made, while the GL context is still current.
// Names and pointers are set back to zero, so that they are not released again. The borrowed film
// is left alone.
void film_assemble_end(struct film_assemble *a)
{
    fp32_colour_end(&a->colour);
    GLuint *textures[] = {&a->atlas, &a->flat, &a->raw, &a->coloured, &a->frame};
    for (GLuint *t : textures)
    {
        if (*t)
        {
            glDeleteTextures(1, t);
            GL_CHECK();
            *t = 0;
        }
    }
    GLuint *fbos[] = {&a->raw_fbo, &a->frame_fbo};
    for (GLuint *b : fbos)
    {
        if (*b)
        {
            glDeleteFramebuffers(1, b);
            GL_CHECK();
            *b = 0;
        }
    }
    GLuint *programs[] = {&a->resample, &a->downsample};
    for (GLuint *p : programs)
    {
        if (*p)
        {
            glDeleteProgram(*p);
            GL_CHECK();
            *p = 0;
        }
    }
    if (a->vao)
    {
        glDeleteVertexArrays(1, &a->vao);
        GL_CHECK();
        a->vao = 0;
    }
    // The pixels belong to the cache entries, so they go before the array that points to them.
    // When that array was never allocated, the loop is skipped.
    for (int k = 0; a->cache && k < a->cache_size; ++k)
    {
        free(a->cache[k].result);
    }
    free(a->cache);
    a->cache = NULL;
    a->cache_size = 0;
    free(a->rgb);
    a->rgb = NULL;
    free(a->staging);
    a->staging = NULL;
    free(a->prefix);
    a->prefix = NULL;
    free(a->identity);
    a->identity = NULL;
}

// A name that the linked program doesn't use gives -1, which glUniform calls ignore without an
// error.
static GLint uniform(GLuint program, const char *name)
{
    GLint l = glGetUniformLocation(program, name);
    GL_CHECK();
    return l;
}

// film_assemble_frame calls this while a->resample is 0 and then keeps the programs. Uniform
// locations are looked up once here, as they don't change after linking.
static void build_programs(struct film_assemble *a)
{
    a->resample = (GLuint)compile_program("film_resample", film_quad_vert, NULL, film_resample_frag);
    a->u_slots = uniform(a->resample, "slots");
    a->u_first = uniform(a->resample, "first");
    a->u_last = uniform(a->resample, "last");
    a->u_top = uniform(a->resample, "top");
    a->u_strips = uniform(a->resample, "strips");
    a->u_phase = uniform(a->resample, "phase");
    a->u_strip_size = uniform(a->resample, "strip_size");
    a->u_flat_info = uniform(a->resample, "flat_info");
    a->u_frame = uniform(a->resample, "frame");
    a->u_samples = uniform(a->resample, "samples");
    a->u_depth_exp2 = uniform(a->resample, "depth_exp2");
    // glUniform calls act on the program in use, so each program is made current before its
    // samplers are set. The units are fixed, so this is needed just once for each program and not
    // at every frame.
    glUseProgram(a->resample);
    GL_CHECK();
    glUniform1i(uniform(a->resample, "atlas"), unit_atlas);
    glUniform1i(uniform(a->resample, "flat_tex"), unit_flat);
    GL_CHECK();
    a->downsample =
        (GLuint)compile_program("film_downsample", film_quad_vert, NULL, film_downsample_frag);
    a->u_samples_down = uniform(a->downsample, "samples");
    glUseProgram(a->downsample);
    GL_CHECK();
    // Unit 0 is where film_assemble_frame binds the coloured samples before it draws with this
    // program.
    glUniform1i(uniform(a->downsample, "coloured"), 0);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
}

// Keyframe k's raw channels at full size, from the cache or its file; null
// after an ERROR line.
static const struct film_assemble_cached *keyframe_data(struct film_assemble *a, int k)
{
    // The clock counts requests, not time. An entry takes its value whenever it is asked for, so
    // the smallest value marks the entry unused for longest, which is the one to replace. The
    // entry returned stays valid until a later call replaces it, so use it before asking for
    // another keyframe.
    a->clock += 1;
    struct film_assemble_cached *oldest = &a->cache[0];
    for (int c = 0; c < a->cache_size; ++c)
    {
        struct film_assemble_cached &e = a->cache[c];
        if (e.keyframe == k)
        {
            e.used = a->clock;
            return &e;
        }
        // An empty entry is taken in preference to the loaded ones met before it. The scan still
        // goes on to the end, because the keyframe wanted may sit in a later entry.
        if (e.keyframe < 0 || e.used < oldest->used)
        {
            oldest = &e;
        }
    }
    char *name = film_keyframe_name_prefix(a->prefix, k);
    if (!name)
    {
        return NULL;
    }
    int64_t t0 = counter_now();
    struct exr_image image;
    // Zeroed so that the record can be freed on the failing path even when the read filled nothing
    // in.
    memset(&image, 0, sizeof(image));
    bool ok = record_exr_read(name, &image);
    const struct film *f = a->film;
    int w = 0, h = 0;
    film_keyframe_size(f, k, &w, &h);
    if (ok && (image.width != w || image.height != h))
    {
        log_message(LOG_ERROR, "film: %s is %dx%d, keyframe %d of the film is %dx%d\n", name,
                    image.width, image.height, k, w, h);
        ok = false;
    }
    // Size first, then identity: the metadata is compared only for an image that was read and has
    // the right size. The name is freed after this because the messages use it.
    ok = ok && film_keyframe_is(image.comment, a->identity, k, name);
    free(name);
    if (!ok)
    {
        record_exr_image_free(&image);
        return NULL;
    }
    // The old entry is given up only once the new file has passed its checks, so a failed read
    // leaves the cache as it was.
    free(oldest->result);
    oldest->glitched = false;
    // The fourth float of a texel is nonzero where it is glitched, so the scan visits indices 3,
    // 7, 11 and so on, and stops at the first hit. The flag is kept with the entry to spare later
    // uploads the scan.
    for (size_t q = 3; q < (size_t)w * h * 4 && !oldest->glitched; q += 4)
    {
        oldest->glitched = image.result[q] != 0;
    }
    oldest->keyframe = k;
    oldest->width = w;
    oldest->height = h;
    oldest->result = image.result;
    oldest->used = a->clock;
    // The cache owns the pixels now. Without this line the call below would free them under the
    // entry.
    image.result = NULL;
    record_exr_image_free(&image);
    int64_t t1 = counter_now(), ticks = counter_frequency();
    a->load_seconds += time_difference(&t1, &t0, &ticks);
    a->loads += 1;
    return oldest;
}

// The size of keyframe k of width x height at `level`: every 2^level-th of
// its texels in both directions, from the first; a flat keyframe, which
// nothing continues, its last pixels too.
static void level_size(const struct film *f, int k, int width, int height, int level, int *lw,
                       int *lh)
{
    // The cap at 30 matches the one in upload(). The two must pick the same step, or the size and
    // the texels copied would disagree.
    int s = level < 30 ? level : 30;
    // Ten texels at level 2 give a strip (9 >> 2) + 1 = 3 of them, at 0, 4 and 8. A flat keyframe
    // gets ((9 + 3) >> 2) + 1 = 4, where the last would be at 12 and upload() pulls it back to 9,
    // the edge.
    int64_t round = film_keyframe_is_strip(f, k) ? 0 : ((int64_t)1 << s) - 1;
    *lw = (int)(((int64_t)width - 1 + round) >> s) + 1;
    *lh = (int)(((int64_t)height - 1 + round) >> s) + 1;
}

// Uploads keyframe k at `level` into the texture bound on `unit` at row
// `row`: every 2^level-th of its texels. Sets *glitched when the keyframe has
// glitched texels. False after an ERROR line.
static bool upload(struct film_assemble *a, int k, int level, GLenum unit, int row, bool *glitched)
{
    const struct film_assemble_cached *d = keyframe_data(a, k);
    if (!d)
    {
        return false;
    }
    *glitched = d->glitched;
    int lw = 0, lh = 0;
    level_size(a->film, k, d->width, d->height, level, &lw, &lh);
    int s = level < 30 ? level : 30;
    for (int y = 0; y < lh; ++y)
    {
        // The clamp matters for the extra last row of a flat keyframe, which can lie past the
        // image; a strip's rows end inside it. The columns below work alike.
        size_t sy = (size_t)y << s;
        sy = sy < (size_t)d->height ? sy : (size_t)d->height - 1;
        for (int x = 0; x < lw; ++x)
        {
            size_t sx = (size_t)x << s;
            sx = sx < (size_t)d->width ? sx : (size_t)d->width - 1;
            // Rows are packed lw texels apart, not at the keyframe's full width, because
            // glTexSubImage2D below reads them without gaps.
            memcpy(&a->staging[((size_t)y * lw + x) * 4], &d->result[(sy * d->width + sx) * 4],
                   4 * sizeof(float));
        }
    }
    // The caller has already bound the target texture on this unit; nothing is bound here. At a
    // level above 0 the data fills only part of the texture, so its size has to reach the shader
    // separately.
    glActiveTexture(unit);
    GL_CHECK();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    GL_CHECK();
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, lw, lh, GL_RGBA, GL_FLOAT, a->staging);
    GL_CHECK();
    return true;
}

// Makes the atlas and the flat texture hold what frame `frame` needs.
static bool hold(struct film_assemble *a, int64_t frame)
{
    const struct film *f = a->film;
    // The layout wanted is worked out in a local array and compared with the one held, and only
    // the differences are uploaded. a->slots is replaced after every upload has succeeded, so
    // until then it still describes the earlier layout.
    int first = 0, last = 0;
    film_frame_keyframes(f, frame, &first, &last);
    bool flat = last == f->keyframes - 1;
    // The flat keyframe has the index after the last strip and a texture of its own, so it is
    // taken out of the range of strips here.
    int last_strip = last < f->strips ? last : f->strips - 1;
    if (last_strip - first + 1 > film_assemble_max_slots)
    {
        // the innermost of so many are far below a pixel
        last_strip = first + film_assemble_max_slots - 1;
    }
    struct film_assemble_slot slots[film_assemble_max_slots];
    int row = 0;
    // Rows need no comparison of their own: the same strips at the same levels, stacked from row
    // 0, always land on the same rows.
    bool same = first == a->first && last_strip == a->last;
    for (int k = first; k <= last_strip; ++k)
    {
        struct film_assemble_slot *s = &slots[k - first];
        s->keyframe = k;
        s->level = film_keyframe_level(f, k, frame);
        level_size(f, k, f->strip_width, f->strip_height, s->level, &s->width, &s->height);
        s->row = row;
        row += s->height;
        same = same && a->slots[k - first].keyframe == k && a->slots[k - first].level == s->level;
    }
    // With 10 strips and the corners going from 5.3 to 4.9 halvings out, the first strip goes from
    // 4 to 5. Strip 5 moves up to row 0 and strip 6 goes from level 1 to 0, so both are uploaded
    // again. This repeats at each halving, which is why the cache keeps full-size keyframes: a new
    // level then needs no file read.
    if (!same)
    {
        glActiveTexture(GL_TEXTURE0 + unit_atlas);
        glBindTexture(GL_TEXTURE_2D, a->atlas);
        GL_CHECK();
        for (int k = first; k <= last_strip; ++k)
        {
            struct film_assemble_slot *s = &slots[k - first];
            // held already in the same place at the same level
            int was = k - a->first;
            // Strips stay in place when only the inner end of the range moves. An equal row and
            // level mean the same texels in the same rows, and since the new slots don't overlap,
            // no other upload of this pass writes over them.
            if (k >= a->first && k <= a->last && a->slots[was].level == s->level &&
                a->slots[was].row == s->row)
            {
                s->glitched = a->slots[was].glitched;
                continue;
            }
            // Tested before the upload, because GL would reject a write past the texture's edge
            // and leave the old rows in place.
            if (s->row + s->height > a->atlas_rows)
            {
                log_message(LOG_ERROR, "film: frame %lld needs more keyframe rows than %d\n",
                            (long long)frame, a->atlas_rows);
                return false;
            }
            if (!upload(a, k, s->level, GL_TEXTURE0 + unit_atlas, s->row, &s->glitched))
            {
                return false;
            }
        }
        memcpy(a->slots, slots, sizeof(slots));
        a->first = first;
        a->last = last_strip;
    }
    // The level follows the frame's radius: at depth 2.4 it is 2, at depth 1.9 it is 1, and below
    // 1 the keyframe is held in full.
    int flat_level = flat ? film_keyframe_level(f, f->keyframes - 1, frame) : -1;
    if (flat && (a->flat_slot.keyframe != f->keyframes - 1 || a->flat_slot.level != flat_level))
    {
        glActiveTexture(GL_TEXTURE0 + unit_flat);
        glBindTexture(GL_TEXTURE_2D, a->flat);
        GL_CHECK();
        if (!upload(a, f->keyframes - 1, flat_level, GL_TEXTURE0 + unit_flat, 0,
                    &a->flat_slot.glitched))
        {
            return false;
        }
        a->flat_slot.keyframe = f->keyframes - 1;
        a->flat_slot.level = flat_level;
        level_size(f, f->keyframes - 1, f->flat_size, f->flat_size, flat_level,
                   &a->flat_slot.width, &a->flat_slot.height);
    }
    // A negative keyframe tells film_assemble_frame to draw without the flat one, and makes the
    // next frame that needs it upload it again.
    if (!flat)
    {
        a->flat_slot.keyframe = -1;
    }
    return true;
}

// Runs three passes: keyframes to raw samples, samples to colours, colours to the frame's pixels.
// The result is read back into a->rgb, three bytes a pixel without padding, and the next call
// overwrites it. Frames taken in order reuse most of what the textures hold.
bool film_assemble_frame(struct film_assemble *a, int64_t frame)
{
    const struct film *f = a->film;
    if (!a->resample)
    {
        build_programs(a);
    }
    if (!hold(a, frame))
    {
        return false;
    }
    double depth = film_frame_depth(f, frame);
    // Depth is split into whole halvings and a phase below 1, so that the phase keeps its
    // precision as a float however deep the film goes.
    double whole = floor(depth);
    int sw = a->width * a->samples, sh = a->height * a->samples;
    // the samples' raw channels
    glBindFramebuffer(GL_FRAMEBUFFER, a->raw_fbo);
    GL_CHECK();
    glViewport(0, 0, sw, sh);
    GL_CHECK();
    glUseProgram(a->resample);
    GL_CHECK();
    // Four ints a slot: row, width, height and level. The whole array is sent each time, with
    // zeros in the slots the frame doesn't use.
    GLint slots[film_assemble_max_slots * 4] = {0};
    for (int k = a->first; k <= a->last; ++k)
    {
        const struct film_assemble_slot *s = &a->slots[k - a->first];
        GLint *q = &slots[(k - a->first) * 4];
        q[0] = s->row;
        q[1] = s->width;
        q[2] = s->height;
        q[3] = s->level;
    }
    glUniform4iv(a->u_slots, film_assemble_max_slots, slots);
    glUniform1i(a->u_first, a->first);
    glUniform1i(a->u_last, a->last);
    // The strip that the frame's radius falls in. At depth 3.25 with 10 strips it is 6, whose
    // inner radius is 2^(10 - 1 - 6) = 8 view radii, while the frame's is 2^3.25, about 9.5.
    glUniform1i(a->u_top, f->strips - 1 - (int)whole);
    glUniform1i(a->u_strips, f->strips);
    glUniform1f(a->u_phase, (float)(depth - whole));
    glUniform2i(a->u_strip_size, f->strip_width, f->strip_height);
    bool flat = a->flat_slot.keyframe >= 0;
    // The last number is the level plus one, so that 0 can mean no flat keyframe and 1 means level
    // 0.
    glUniform4i(a->u_flat_info, flat ? a->flat_slot.width : 1, flat ? a->flat_slot.height : 1,
                f->flat_size, flat ? a->flat_slot.level + 1 : 0);
    glUniform2f(a->u_frame, (float)a->width, (float)a->height);
    glUniform1f(a->u_samples, (float)a->samples);
    // The power is taken only when the flat keyframe is in use. That needs a depth below log2(4 *
    // height), so the value stays under 4320 for frames 1080 high. At greater depths it could
    // overflow a float, which ends near 2^128.
    glUniform1f(a->u_depth_exp2, flat ? (float)exp2(depth) : 1.0f);
    GL_CHECK();
    glActiveTexture(GL_TEXTURE0 + unit_atlas);
    glBindTexture(GL_TEXTURE_2D, a->atlas);
    glActiveTexture(GL_TEXTURE0 + unit_flat);
    glBindTexture(GL_TEXTURE_2D, a->flat);
    GL_CHECK();
    glBindVertexArray(a->vao);
    GL_CHECK();
    glDrawArrays(GL_TRIANGLES, 0, 3);
    GL_CHECK();
    // coloured by the one colouring stage, which reads unit 1; its masking of
    // glitched pixels only where a keyframe held has them
    bool glitched = flat && a->flat_slot.glitched;
    // One glitched texel anywhere in a held keyframe turns the masking on, even if this frame
    // doesn't show that texel.
    for (int k = a->first; k <= a->last; ++k)
    {
        glitched = glitched || a->slots[k - a->first].glitched;
    }
    fp32_colour_masking(&a->colour, glitched);
    glActiveTexture(GL_TEXTURE1);
    // The binding of unit 1 is saved and put back around the colouring, so that other users of the
    // unit find their texture again. Unit 0 gets the same treatment below.
    GLint held = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &held);
    glBindTexture(GL_TEXTURE_2D, a->raw);
    GL_CHECK();
    // Writes into a->coloured, which was handed to the colouring stage in film_assemble_begin, at
    // the size of the samples and not of the frame.
    fp32_colour_image(&a->colour, sw, sh, true, a->show_glitches, a->thickness);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, (GLuint)held);
    GL_CHECK();
    // the frame: the samples' mean in linear light
    glBindFramebuffer(GL_FRAMEBUFFER, a->frame_fbo);
    GL_CHECK();
    glViewport(0, 0, a->width, a->height);
    glUseProgram(a->downsample);
    glUniform1i(a->u_samples_down, a->samples);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &held);
    glBindTexture(GL_TEXTURE_2D, a->coloured);
    GL_CHECK();
    glBindVertexArray(a->vao);
    GL_CHECK();
    glDrawArrays(GL_TRIANGLES, 0, 3);
    GL_CHECK();
    glBindVertexArray(0);
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, a->frame);
    // The default alignment of 4 pads rows: 1001 pixels take 3003 bytes but would be written 3004
    // apart, past the end of a->rgb. The default is put back right after the read.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, a->rgb);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, (GLuint)held);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GL_CHECK();
    return true;
}

// Joins the frame's own view to the film's metadata in one newly allocated text, which the caller
// frees. Null when either half or the joined text can't be made.
char *film_assemble_frame_comment(const struct film *f, int64_t frame)
{
    mpfr_t r;
    mpfr_init2(r, 53);
    // This also sets r to the precision of the film's radius, so the 53 bits above are just a
    // start. %Re without a digit count prints enough digits to read the same number back.
    film_frame_radius(f, frame, r);
    char *view = NULL;
    int n = mpfr_asprintf(&view,
                          "# orbitlantern %Re + %Re i @ %Re\n"
                          "# software orbitlantern\n"
                          "# version %s\n"
                          "# view.real %Re\n"
                          "# view.imag %Re\n"
                          "# view.radius %Re\n",
                          f->centerx, f->centery, r, orbitlantern_version, f->centerx,
                          f->centery, r);
    mpfr_clear(r);
    char *lines = film_metadata(f, "frame", (long)frame, (long)f->frames);
    char *text = NULL;
    if (n >= 0 && view && lines)
    {
        size_t a = strlen(view), b = strlen(lines);
        text = (char *)allocation_array(a + b + 1, 1, "a frame's metadata");
        if (text)
        {
            memcpy(text, view, a);
            // The extra byte is the terminating zero of the second text.
            memcpy(text + a, lines, b + 1);
        }
    }
    if (view)
    {
        // Strings from mpfr_asprintf come from MPFR's own allocator, so they go back through
        // mpfr_free_str and not through free.
        mpfr_free_str(view);
    }
    free(lines);
    return text;
}

// Takes the film through setup, encoding and release, and returns false if any step fails. Pass
// `block` when the keyframes come from an earlier run, or null to compare them with this film's
// metadata. The GL context must be current throughout.
bool film_assemble_run(const struct options *options, const struct film *f, const char *prefix,
                       const char *block, const char *name, const struct colour *c,
                       double weight, bool show_glitches, struct progress *progress)
{
    struct film_assemble a;
    if (!film_assemble_begin(&a, f, prefix, block, c, weight, show_glitches))
    {
        return false;
    }
    char *title = NULL;
    mpfr_asprintf(&title, "orbitlantern zoom to %Re + %Re i @ %Re", f->centerx, f->centery,
                  f->radius);
    struct film_encode e;
    // A failure here skips the frame loop but not the clean-up below, so the assembly's textures
    // and buffers are released on this path too.
    bool ok = film_encode_begin(&e, name, options->film_codec, f->width, f->height, f->fps, title);
    if (title)
    {
        mpfr_free_str(title);
    }
    struct stopwatch *took = stopwatch_new();
    stopwatch_reset(took);
    progress_frames(progress, 0, (long)f->frames);
    for (int64_t frame = 0; ok && frame < f->frames; ++frame)
    {
        // Only the PNG output gets a text for each frame. A text that couldn't be made is passed
        // on as null and doesn't by itself stop the film.
        char *comment =
            options->film_codec == film_codec_png ? film_assemble_frame_comment(f, frame) : NULL;
        // The order matters: the encoder reads a.rgb, which the call before it has just filled,
        // and it is not called when that call failed.
        ok = film_assemble_frame(&a, frame) && film_encode_frame(&e, a.rgb, comment);
        free(comment);
        progress_frames(progress, (long)(frame + 1), (long)f->frames);
    }
    double seconds = stopwatch_elapsed(took);
    stopwatch_delete(took);
    struct rusage usage;
    // Linux gives ru_maxrss in kilobytes, so this is in megabytes; -1 shows that it couldn't be
    // read.
    long peak = getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_maxrss / 1024 : -1;
    log_message(LOG_INFO, "film: %lld frames in %.1f s, %d keyframe reads in %.1f s, peak resident "
                          "size %ld MB\n",
                (long long)f->frames, seconds, a.loads, a.load_seconds, peak);
    // Finishing can fail as well, and its result decides whether the film counts as made. After an
    // earlier failure the encoder is ended without being finished.
    if (ok)
    {
        ok = film_encode_finish(&e);
    }
    else
    {
        film_encode_end(&e);
    }
    film_assemble_end(&a);
    if (!ok)
    {
        log_message(LOG_ERROR, "film: %s was not made\n", name);
    }
    return ok;
}

// A number of the block read into x at a precision its digits need; false
// after an ERROR line naming the key.
static bool block_number(const char *block, const char *key, mpfr_t x, const char *source)
{
    size_t n = 0;
    const char *v = record_block_find(block, key, &n);
    char *text = v ? (char *)allocation_array(n + 1, 1, "a number") : NULL;
    bool ok = text != NULL;
    if (ok)
    {
        memcpy(text, v, n);
        // four bits a digit hold every digit written
        mpfr_set_prec(x, (mpfr_prec_t)(4 * n + 64));
        // mpfr_set_str returns 0 only when the whole text is a number, and mpfr_number_p then
        // rules out infinities and NaN. A value of 50 characters gets 4 * 50 + 64 = 264 bits,
        // where 50 digits need about 167.
        ok = mpfr_set_str(x, text, 10, MPFR_RNDN) == 0 && mpfr_number_p(x);
    }
    if (!ok)
    {
        log_message(LOG_ERROR, "film: %s has no valid %s\n", source, key);
    }
    free(text);
    return ok;
}

// An int or double of the block; false after an ERROR line.
static bool block_double(const char *block, const char *key, double *x, const char *source)
{
    char value[64];
    char *end = NULL;
    if (record_block_value(block, key, value, sizeof(value)))
    {
        *x = strtod(value, &end);
    }
    // A missing key leaves `end` null. The other tests catch text without a number, text after the
    // number, and values such as "nan" or an overflowing 1e999. *x is looked at last, when it is
    // sure to have been set.
    if (!end || end == value || *end != 0 || !isfinite(*x))
    {
        log_message(LOG_ERROR, "film: %s has no valid %s\n", source, key);
        return false;
    }
    return true;
}

// The film whose keyframe 0 has the metadata `block`, with the options'
// speed and frame size where given; false after an ERROR line.
static bool film_of_keyframes(struct film *f, const struct options *options, const char *block,
                              const char *source, int max_size)
{
    mpfr_t cx, cy, r;
    // The list has to end in a null of this pointer type. The 53 bits are provisional, as
    // block_number sets each number to the precision its digits need.
    mpfr_inits2(53, cx, cy, r, (mpfr_ptr)0);
    // Whole numbers are read as doubles too, so that their ranges can be tested before they are
    // converted.
    double depth = 0, width = 0, height = 0, samples = 0, fps = 0, halving = 0, keyframes = 0;
    bool ok = block_number(block, "film.real", cx, source) &&
              block_number(block, "film.imag", cy, source) &&
              block_number(block, "film.radius", r, source) &&
              block_double(block, "film.depth", &depth, source) &&
              block_double(block, "film.width", &width, source) &&
              block_double(block, "film.height", &height, source) &&
              block_double(block, "film.samples", &samples, source) &&
              block_double(block, "film.fps", &fps, source) &&
              block_double(block, "film.halvingtime", &halving, source) &&
              block_double(block, "film.keyframes", &keyframes, source);
    // The upper bounds keep the conversions to int below defined, since converting a double that
    // doesn't fit an int is undefined in C++. They also reject zero and negative sizes before the
    // plan is made.
    ok = ok && radius_is_valid(r) && width >= 1 && height >= 1 && width < 1e6 && height < 1e6 &&
         samples >= 1 && samples < 1e6;
    if (ok)
    {
        // the keyframes' plan; the frames may be of another size
        ok = film_begin_depth(f, cx, cy, r, depth, (int)width, (int)height, (int)samples,
                              options->fps > 0 ? options->fps : fps,
                              options->halving_time > 0 ? options->halving_time : halving,
                              max_size);
        // The count is worked out afresh from depth and frame shape, so a recorded count that
        // differs means the files don't match this plan.
        if (ok && f->keyframes != (int)keyframes)
        {
            log_message(LOG_ERROR, "film: %s says %.0f keyframes, its film has %d\n", source,
                        keyframes, f->keyframes);
            film_end(f);
            ok = false;
        }
        // Comes after the plan on purpose: the strips' size and number follow from the recorded
        // frame size, and planning with the new one would ask for keyframes that the files don't
        // hold. The number of frames depends on depth and speed alone.
        if (ok && options->size)
        {
            f->width = options->width;
            f->height = options->height;
        }
    }
    else
    {
        log_message(LOG_ERROR, "film: %s is no keyframe of a film\n", source);
    }
    mpfr_clears(cx, cy, r, (mpfr_ptr)0);
    return ok;
}

// Rebuilds the film from the metadata of keyframe 0, then checks memory, the keyframes and the
// output name before any frame is drawn. Each step runs only while `ok` holds, and they share one
// clean-up at the end. Returns the exit status, 0 for success.
int film_assemble_main(const struct options *options)
{
    const char *prefix = options->assemble;
    char *first = film_keyframe_name_prefix(prefix, 0);
    struct exr_image image;
    memset(&image, 0, sizeof(image));
    if (!first || !record_exr_read(first, &image))
    {
        log_message(LOG_ERROR, "film: no keyframes %s_NNNN.exr to assemble\n", prefix);
        free(first);
        return 1;
    }
    struct colour c;
    double weight = 0;
    bool glitches = false;
    bool ok = recolour_look(options, image.comment, first, &c, &weight, &glitches);
    struct context window;
    memset(&window, 0, sizeof(window));
    // Comes before the GPU's size limit and free memory are asked for. The window can be tiny
    // because the frames are drawn into textures.
    ok = ok && context_begin(&window, false, 16, 16);
    struct film f;
    // film_end runs at the bottom even when the plan was never made, which a zeroed record allows.
    memset(&f, 0, sizeof(f));
    ok = ok && film_of_keyframes(&f, options, image.comment, first, render_size_limit());
    if (ok)
    {
        vram_start = vram_available();
        ok = film_assemble_report(&f);
    }
    free(first);
    // every keyframe there, whole and of this film before a frame is made
    char *identity = ok ? film_keyframe_identity(image.comment, prefix) : NULL;
    ok = ok && identity;
    // Stops at the first keyframe that fails. The test reads the file's structure and metadata
    // rather than its pixels, so a long film is checked quickly, and a gap near its end shows
    // before hours of encoding.
    for (int k = 0; ok && k < f.keyframes; ++k)
    {
        char *name = film_keyframe_name_prefix(prefix, k);
        int w = 0, h = 0;
        film_keyframe_size(&f, k, &w, &h);
        enum filename_state state = name ? filename_check(name, w, h) : filename_other;
        if (state != filename_complete)
        {
            log_message(LOG_ERROR, "film: keyframe %d %s: %s\n", k,
                        state == filename_free ? "is missing" : "is not a whole keyframe of the film",
                        name ? name : prefix);
            ok = false;
        }
        struct exr_image header;
        memset(&header, 0, sizeof(header));
        // The metadata is read only if the file passed the test above, which also means that the
        // name isn't null here.
        ok = ok && record_exr_read_metadata(name, &header) &&
             film_keyframe_is(header.comment, identity, k, name);
        record_exr_image_free(&header);
        free(name);
    }
    free(identity);
    char *name = NULL;
    if (ok && options->film_name)
    {
        name = (char *)allocation_array(strlen(options->film_name) + 1, 1, "a file name");
        if (name)
        {
            strcpy(name, options->film_name);
        }
    }
    else if (ok)
    {
        // Room for the four characters of the suffix and the terminating zero, with a few bytes to
        // spare. PNG output gets no suffix, as its file names are built from this one by
        // film_encode_png_name.
        size_t n = strlen(prefix) + 8;
        name = (char *)allocation_array(n, 1, "a file name");
        if (name)
        {
            snprintf(name, n, "%s%s", prefix, options->film_codec == film_codec_png ? "" : ".mp4");
        }
    }
    ok = ok && name;
    struct stat st;
    char *check = ok && options->film_codec == film_codec_png ? film_encode_png_name(name, 0) : NULL;
    // lstat doesn't follow links, so a symbolic link counts as an existing file even if its target
    // is gone. For PNG output the name of frame 0 stands for the whole series.
    if (ok && !options->overwrite && lstat(check ? check : name, &st) == 0)
    {
        log_message(LOG_FATAL, "output file exists: %s (--overwrite replaces it)\n",
                    check ? check : name);
        ok = false;
    }
    free(check);
    struct progress progress;
    bool terminal = isatty(fileno(stderr));
    // 1 always shows the progress line, a negative setting shows it only when stderr is a
    // terminal, and 0 never does.
    bool line = options->progress == 1 || (options->progress < 0 && terminal);
    // Called even after a failure, so that progress_end below has a matching start.
    progress_begin(&progress, line ? stderr : NULL, terminal, NULL, 1, 1, 1);
    if (ok)
    {
        log_message(LOG_NOTICE, "film: %lld frames of %dx%d from %d keyframes %s_NNNN.exr\n",
                    (long long)f.frames, f.width, f.height, f.keyframes, prefix);
        ok = film_assemble_run(options, &f, prefix, image.comment, name, &c, weight, glitches,
                               &progress);
    }
    progress_end(&progress);
    // The metadata in this image was lent to film_assemble_run as the keyframes' block, so it
    // can't be freed earlier.
    record_exr_image_free(&image);
    free(name);
    film_end(&f);
    // The context goes last of all: the assembly's GL objects were deleted inside
    // film_assemble_run, while it was still current.
    context_end(&window);
    return ok ? 0 : 1;
}
