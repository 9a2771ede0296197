// Colouring stored raw data again, through the one colouring stage.
#include "recolour.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "context.h"
#include "logging.h"
#include "metadata.h"
#include "record.h"
#include "record_exr.h"
#include "shader.h"
#include "startup.h"

// Colours an image again from the raw floats stored in its EXR file. recolour_run drives it: it
// reads the file, settles the colouring from the options and the file's metadata block, opens a GL
// context, then begins, colours and records. The raw data goes up into a float texture on unit 1,
// and the colouring stage works with an 8-bit texture on unit 0. GL calls need the context, so it
// is opened before the textures are made and closed after they are deleted.
static void make_texture(GLuint *tex, GLenum unit, GLint internal, GLenum format, GLenum type,
                         int width, int height)
{
    glGenTextures(1, tex);
    GL_CHECK();
    glActiveTexture(unit);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, *tex);
    GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GL_CHECK();
    glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, format, type, NULL);
    GL_CHECK();
}

// The record is zeroed first, so that recolour_end can run after a failure at any later point.
bool recolour_begin(struct recolour *r, int width, int height)
{
    memset(r, 0, sizeof(*r));
    r->width = width;
    r->height = height;
    // make_texture returns nothing, so a failure shows only as a rise in the count of reported GL
    // errors between here and the check below.
    int errors = opengl_error_printout_count;
    make_texture(&r->tex, GL_TEXTURE1, GL_RGBA32F, GL_RGBA, GL_FLOAT, width, height);
    make_texture(&r->rgb_tex, GL_TEXTURE0, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, width, height);
    fp32_colour_begin(&r->colour, r->rgb_tex);
    if (opengl_error_printout_count != errors)
    {
        log_message(LOG_ERROR, "couldn't create the textures of a %dx%d image\n", width, height);
        recolour_end(r);
        return false;
    }
    return true;
}

// Runs on a zeroed record, and a second time after a failed recolour_begin has already called it:
// texture names of 0 are skipped, and deleted ones are set to 0.
void recolour_end(struct recolour *r)
{
    fp32_colour_end(&r->colour);
    GLuint *textures[2] = {&r->tex, &r->rgb_tex};
    for (GLuint *t : textures)
    {
        if (*t)
        {
            glDeleteTextures(1, t);
            GL_CHECK();
            *t = 0;
        }
    }
}

// `result` holds four floats per pixel, width x height pixels without gaps. The weight reaches the
// colouring stage as 0.5^weight: 0 gives 1, 1 gives 0.5, -1 gives 2. `rgb` may be null; otherwise
// it receives three bytes per pixel.
void recolour_do(struct recolour *r, const float *result, const struct colour *c, double weight,
                 bool show_glitches, unsigned char *rgb)
{
    glActiveTexture(GL_TEXTURE1);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, r->tex);
    GL_CHECK();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, r->width, r->height, GL_RGBA, GL_FLOAT, result);
    GL_CHECK();
    glActiveTexture(GL_TEXTURE0);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, r->rgb_tex);
    GL_CHECK();
    fp32_colour_set(&r->colour, c);
    // glitched pixels to mask, if any
    bool glitched = false;
    // A nonzero fourth float marks a glitched pixel (for pixel 2 that is result[11]); the first
    // one found ends the scan.
    for (size_t k = 0; k < (size_t)r->width * (size_t)r->height && !glitched; ++k)
    {
        glitched = result[4 * k + 3] != 0;
    }
    fp32_colour_masking(&r->colour, glitched);
    // the same thickness as the render's display
    fp32_colour_image(&r->colour, r->width, r->height, true, show_glitches,
                      (float)pow(0.5, weight));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GL_CHECK();
    if (rgb)
    {
        // Rows of three-byte pixels need not be multiples of 4: at width 5 a row is 15 bytes, and
        // the default alignment would pad it to 16 and write past a tightly packed buffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        GL_CHECK();
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
    }
}

// The EXR's block with the colouring it is written with now: the colour.*
// keys replaced. A new text the caller frees.
static char *recoloured_block(const char *block, const struct colour *c, double weight,
                              bool show_glitches)
{
    struct metadata *m = metadata_new();
    struct record_entry e;
    for (const char *pos = block; record_next_entry(&pos, &e);)
    {
        // Keys are not terminated, hence the comparisons by length. colour.distanceestimate (7 +
        // 16 = 23 characters) is kept, because the new colouring keys are put in when the loop
        // meets it.
        bool old_colour_key = e.key_length > 7 && memcmp(e.key, "colour.", 7) == 0 &&
                              !(e.key_length == 23 &&
                                memcmp(e.key, "colour.distanceestimate", 23) == 0);
        if (old_colour_key)
        {
            continue;
        }
        char *key = (char *)malloc(e.key_length + 1);
        char *value = (char *)malloc(e.value_length + 1);
        if (key && value)
        {
            snprintf(key, e.key_length + 1, "%.*s", (int)e.key_length, e.key);
            snprintf(value, e.value_length + 1, "%.*s", (int)e.value_length, e.value);
            metadata_update(m, key, value);
            if (strcmp(key, "colour.distanceestimate") == 0)
            {
                char w[32];
                snprintf(w, sizeof(w), "%.16e", weight);
                metadata_update(m, "colour.weight", w);
                metadata_update(m, "colour.showglitches", show_glitches ? "yes" : "no");
                colour_metadata(c, m);
            }
        }
        free(key);
        free(value);
    }
    // Measured with the same "# " prefix as it is written with below, plus one byte for the
    // terminator.
    int length = metadata_strlen(m, "# ") + 1;
    char *text = (char *)malloc((size_t)length);
    if (text)
    {
        metadata_string(m, "# ", text, length);
    }
    metadata_delete(m);
    return text;
}

// PNG unless --format says otherwise.
static enum record_format recolour_format(const struct options *o)
{
    return o->format_given ? o->format : record_png;
}

// PREFIX.EXT, or the input's name with its ".exr" (if any) replaced by ".EXT".
static char *output_name(const struct options *o)
{
    const char *ext = record_format_name(recolour_format(o));
    const char *base = o->output ? o->output : o->recolour;
    size_t n = strlen(base);
    // "a.exr" becomes "a.png", while a prefix given by the user keeps its ending. A file named
    // just ".exr" is not stripped to nothing.
    if (!o->output && n > 4 && strcmp(base + n - 4, ".exr") == 0)
    {
        n -= 4;
    }
    size_t size = n + 1 + strlen(ext) + 1;
    char *name = (char *)malloc(size);
    if (name)
    {
        snprintf(name, size, "%.*s.%s", (int)n, base, ext);
    }
    return name;
}

// Returns 0 on success and 1 on failure. Once `ok` is false the remaining steps are skipped, but
// the cleanup at the end still runs.
int recolour_run(const struct options *options)
{
    struct exr_image image;
    if (!record_exr_read(options->recolour, &image))
    {
        return 1;
    }
    struct colour c;
    colour_copy(&c, &options->colour);
    char value[64];
    double weight = options->weight;
    bool glitches = options->show_glitches;
    bool ok = colour_from_metadata(&c, image.comment, options->recolour);
    // A weight given in the options wins over the stored one.
    if (!options->weight_given && record_block_value(image.comment, "colour.weight", value, sizeof(value)))
    {
        weight = atof(value);
        // A stored infinity or NaN falls back to 0, which is a thickness factor of 1.
        weight = isfinite(weight) ? weight : 0;
    }
    if (!options->glitches_given &&
        record_block_value(image.comment, "colour.showglitches", value, sizeof(value)))
    {
        glitches = strcmp(value, "yes") == 0;
    }
    // A block without this key counts as "yes".
    DE = !record_block_value(image.comment, "calc.distanceestimate", value, sizeof(value)) ||
         strcmp(value, "yes") == 0;
    char *name = ok ? output_name(options) : NULL;
    struct stat st;
    // Checked before the context is opened, so that an existing file costs no GL work.
    if (name && !options->overwrite && stat(name, &st) == 0)
    {
        log_message(LOG_ERROR, "output file exists, not overwritten: %s\n", name);
        ok = false;
    }
    // Zeroed because context_end is called even when context_begin was skipped.
    struct context window;
    memset(&window, 0, sizeof(window));
    ok = ok && name && context_begin(&window, false, 16, 16);
    struct recolour r;
    memset(&r, 0, sizeof(r));
    ok = ok && recolour_begin(&r, image.width, image.height);
    if (ok)
    {
        // No pixel buffer is asked for, and record_do is handed none: the textures must live until
        // it returns.
        recolour_do(&r, image.result, &c, weight, glitches, NULL);
        char *block = recoloured_block(image.comment, &c, weight, glitches);
        struct record record;
        record_begin(&record);
        record.format = recolour_format(options);
        ok = record_do(&record, name, image.width, image.height, block);
        record_end(&record);
        free(block);
    }
    recolour_end(&r);
    context_end(&window);
    free(name);
    record_exr_image_free(&image);
    return ok ? 0 : 1;
}
