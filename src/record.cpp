// Image recording: reads the colour image back from the GPU and writes it as a
// binary PPM file with a comment block, or hands it to the PNG or EXR writer.
#include "record.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "logging.h"
#include "record_exr.h"
#include "record_png.h"
#include "shader.h"

void record_begin(struct record *s)
{
    s->buffer = NULL;
    s->bytes = 0;
    s->format = record_ppm;
    s->result = NULL;
    s->result_bytes = 0;
}

void record_end(struct record *s)
{
    free(s->buffer);
    s->buffer = NULL;
    s->bytes = 0;
    free(s->result);
    s->result = NULL;
    s->result_bytes = 0;
}

static const char *const record_format_names[3] = {"ppm", "png", "exr"};

const char *record_format_name(enum record_format format)
{
    return record_format_names[format];
}

bool record_format_parse(const char *name, enum record_format *format)
{
    for (int k = 0; k < 3; ++k)
    {
        if (strcmp(name, record_format_names[k]) == 0)
        {
            *format = (enum record_format)k;
            return true;
        }
    }
    return false;
}

const char *record_extension(const struct record *s)
{
    return record_format_name(s->format);
}

bool record_next_entry(const char **pos, struct record_entry *entry)
{
    const char *p = *pos;
    if (!p || !*p)
    {
        return false;
    }
    const char *end = strchr(p, '\n');
    if (!end)
    {
        end = p + strlen(p);
    }
    *pos = *end ? end + 1 : end;
    // The callers' blocks carry the prefix "# " on every line.
    if (end - p >= 2 && p[0] == '#' && p[1] == ' ')
    {
        p += 2;
    }
    const char *blank = (const char *)memchr(p, ' ', (size_t)(end - p));
    entry->key = p;
    entry->key_length = (size_t)((blank ? blank : end) - p);
    entry->value = blank ? blank + 1 : end;
    entry->value_length = (size_t)(end - entry->value);
    return true;
}

// Returns `area` when it is already `bytes` long, else a new area of that
// size in its place (null when the allocation failed); *size follows.
static void *record_reserve(void *area, size_t *size, size_t bytes)
{
    if (area && *size == bytes)
    {
        return area;
    }
    free(area);
    area = malloc(bytes);
    *size = area ? bytes : 0;
    return area;
}

// Reads level 0 of the texture on `unit` into `buffer` as tightly packed
// `format` x `type` texels. Returns false (logged) when the texture is not
// width x height, since the read-back always covers the whole texture.
static bool record_read(GLenum unit, GLenum format, GLenum type, void *buffer, int width,
                        int height)
{
    glActiveTexture(unit);
    GL_CHECK();
    GLint tw = 0, th = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    GL_CHECK();
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    GL_CHECK();
    if (tw != width || th != height)
    {
        log_message(LOG_ERROR, "couldn't read image: texture is %dx%d, expected %dx%d\n", tw, th,
                    width, height);
        return false;
    }
    // Rows are padded to 4 bytes by default, and a bound pack buffer would
    // receive the pixels instead of client memory: override both for the read.
    GLint alignment = 4, pack_buffer = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    GL_CHECK();
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
    GL_CHECK();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    GL_CHECK();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    GL_CHECK();
    glGetTexImage(GL_TEXTURE_2D, 0, format, type, buffer);
    GL_CHECK();
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    GL_CHECK();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, (GLuint)pack_buffer);
    GL_CHECK();
    return true;
}

// Writes the read-back (bottom row first) as a binary PPM file.
static bool record_write_ppm(const struct record *s, const char *name, int width, int height,
                             const char *comment)
{
    size_t row = (size_t)width * 3;
    FILE *f = fopen(name, "wb");
    if (!f)
    {
        log_message(LOG_ERROR, "couldn't open output file: %s\n", name);
        return false;
    }
    bool ok = fputs("P6\n", f) >= 0;
    if (comment && *comment)
    {
        ok = ok && fputs(comment, f) >= 0;
    }
    ok = ok && fprintf(f, "%d %d\n255\n", width, height) > 0;
    ok = ok && fflush(f) == 0;
    // The read-back holds the bottom row first; PPM wants the top row first.
    for (int y = height - 1; ok && y >= 0; --y)
    {
        ok = fwrite(s->buffer + (size_t)y * row, 1, row, f) == row;
    }
    // Buffered bytes may only fail to reach the file at the flush or close.
    ok = fflush(f) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    if (!ok)
    {
        log_message(LOG_ERROR, "error writing to file: %s\n", name);
        return false;
    }
    log_message(LOG_NOTICE, "saved: %s\n", name);
    return true;
}

bool record_do(struct record *s, const char *name, int width, int height, const char *comment)
{
    if (width <= 0 || height <= 0)
    {
        log_message(LOG_ERROR, "invalid image size %dx%d for %s\n", width, height, name);
        return false;
    }
    size_t bytes = (size_t)width * 3 * (size_t)height;
    s->buffer = (unsigned char *)record_reserve(s->buffer, &s->bytes, bytes);
    if (!s->buffer)
    {
        log_message(LOG_ERROR, "couldn't allocate %zu bytes for image %s\n", bytes, name);
        return false;
    }
    if (!record_read(GL_TEXTURE0, GL_RGB, GL_UNSIGNED_BYTE, s->buffer, width, height))
    {
        return false;
    }
    switch (s->format)
    {
    case record_png:
        return record_png_write(name, width, height, s->buffer, comment);
    case record_exr:
    {
        size_t floats = (size_t)width * (size_t)height * 4 * sizeof(float);
        s->result = (float *)record_reserve(s->result, &s->result_bytes, floats);
        if (!s->result)
        {
            log_message(LOG_ERROR, "couldn't allocate %zu bytes for image %s\n", floats, name);
            return false;
        }
        bool read = record_read(GL_TEXTURE1, GL_RGBA, GL_FLOAT, s->result, width, height);
        // Leave unit 0 active, as the colour read-back alone does.
        glActiveTexture(GL_TEXTURE0);
        GL_CHECK();
        if (!read)
        {
            return false;
        }
        return record_exr_write(name, width, height, s->buffer, s->result, comment);
    }
    default:
        return record_write_ppm(s, name, width, height, comment);
    }
}

bool record_entry_is(const struct record_entry *entry, const char *key)
{
    size_t n = strlen(key);
    return entry->key_length == n && memcmp(entry->key, key, n) == 0;
}

bool record_block_value(const char *block, const char *key, char *out, size_t size)
{
    struct record_entry e;
    for (const char *pos = block; record_next_entry(&pos, &e);)
    {
        if (record_entry_is(&e, key))
        {
            snprintf(out, size, "%.*s", (int)e.value_length, e.value);
            return true;
        }
    }
    return false;
}
