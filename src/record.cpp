// Image recording: reads the colour image back from the GPU and writes it as a
// binary PPM file with a comment block.
#include "record.h"

#include <stdio.h>
#include <stdlib.h>

#include "logging.h"
#include "shader.h"

void record_begin(struct record *s)
{
    s->buffer = NULL;
    s->bytes = 0;
}

void record_end(struct record *s)
{
    free(s->buffer);
    s->buffer = NULL;
    s->bytes = 0;
}

// Makes the buffer exactly `bytes` long, keeping it when it already is.
static bool record_reserve(struct record *s, size_t bytes)
{
    if (s->buffer && s->bytes == bytes)
    {
        return true;
    }
    free(s->buffer);
    s->buffer = (unsigned char *)malloc(bytes);
    s->bytes = s->buffer ? bytes : 0;
    return s->buffer != NULL;
}

// Reads level 0 of the texture on unit 0 as tightly packed RGB into the
// buffer. Returns false (logged) when the texture is not width x height, since
// the read-back always covers the whole texture.
static bool record_read(struct record *s, int width, int height)
{
    glActiveTexture(GL_TEXTURE0);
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
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, s->buffer);
    GL_CHECK();
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    GL_CHECK();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, (GLuint)pack_buffer);
    GL_CHECK();
    return true;
}

void record_do(struct record *s, const char *name, int width, int height, const char *comment)
{
    if (width <= 0 || height <= 0)
    {
        log_message(LOG_ERROR, "invalid image size %dx%d for %s\n", width, height, name);
        return;
    }
    size_t row = (size_t)width * 3;
    size_t bytes = row * (size_t)height;
    if (!record_reserve(s, bytes))
    {
        log_message(LOG_ERROR, "couldn't allocate %zu bytes for image %s\n", bytes, name);
        return;
    }
    if (!record_read(s, width, height))
    {
        return;
    }
    FILE *f = fopen(name, "wb");
    if (!f)
    {
        log_message(LOG_ERROR, "couldn't open output file: %s\n", name);
        return;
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
        return;
    }
    log_message(LOG_NOTICE, "saved: %s\n", name);
}
