// PNG writer: the colour image as 8-bit RGB with the metadata block in text
// chunks, so that the image is a parameter file of its own view.
#include "record_png.h"

#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "logging.h"
#include "record.h"

// The text chunks of one image: keys and values are owned copies.
struct png_texts
{
    png_text *text;
    int count;
};

static char *copy_of(const char *p, size_t n)
{
    char *s = (char *)malloc(n + 1);
    if (s)
    {
        memcpy(s, p, n);
        s[n] = 0;
    }
    return s;
}

static bool is_ascii(const char *s)
{
    for (; *s; ++s)
    {
        if ((unsigned char)*s >= 0x80)
        {
            return false;
        }
    }
    return true;
}

// Appends one chunk; plain text as tEXt, anything beyond ASCII (a parameter
// file's name, say) as uncompressed international text, which is UTF-8.
static bool png_texts_add(struct png_texts *t, char *key, char *value)
{
    if (!key || !value)
    {
        free(key);
        free(value);
        return false;
    }
    png_text *x = &t->text[t->count++];
    memset(x, 0, sizeof(*x));
    x->compression = is_ascii(value) ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
    x->key = key;
    x->text = value;
    x->text_length = strlen(value);
    return true;
}

static void png_texts_free(struct png_texts *t)
{
    for (int k = 0; k < t->count; ++k)
    {
        free(t->text[k].key);
        free(t->text[k].text);
    }
    free(t->text);
    t->text = NULL;
    t->count = 0;
}

// Software and Title first (the parameter reader stops once it has both),
// then one chunk per metadata entry, then the whole block as Comment.
static bool png_texts_make(struct png_texts *t, const char *comment)
{
    t->count = 0;
    int entries = 0;
    size_t block = 0;
    struct record_entry e;
    for (const char *pos = comment; record_next_entry(&pos, &e);)
    {
        entries += 1;
        block += e.key_length + 1 + e.value_length + 1;
    }
    t->text = (png_text *)calloc((size_t)entries + 2, sizeof(png_text));
    char *whole = (char *)malloc(block + 1);
    if (!t->text || !whole)
    {
        free(whole);
        return false;
    }
    bool ok = png_texts_add(t, copy_of("Software", 8), copy_of("orbitlantern", 12));
    size_t used = 0;
    for (const char *pos = comment; record_next_entry(&pos, &e);)
    {
        memcpy(whole + used, e.key, e.key_length);
        used += e.key_length;
        whole[used++] = ' ';
        memcpy(whole + used, e.value, e.value_length);
        used += e.value_length;
        whole[used++] = '\n';
        // The first line "orbitlantern X + Y i @ R" carries the view.
        bool view = e.key_length == 12 && memcmp(e.key, "orbitlantern", 12) == 0;
        char *key = view ? copy_of("Title", 5) : copy_of(e.key, e.key_length);
        ok = png_texts_add(t, key, copy_of(e.value, e.value_length)) && ok;
    }
    whole[used] = 0;
    ok = png_texts_add(t, copy_of("Comment", 7), whole) && ok;
    return ok;
}

static void png_log_warning(png_structp png, png_const_charp message)
{
    (void)png;
    log_message(LOG_DEBUG, "png: %s\n", message);
}

// libpng's error handler must not return: it jumps back into png_write_all.
static void png_log_error(png_structp png, png_const_charp message)
{
    log_message(LOG_DEBUG, "png: %s\n", message);
    png_longjmp(png, 1);
}

// Encodes the whole image into `f`; false when libpng reported an error (a
// failed write among them). Everything this allocates is set up before the
// jump point and released by the caller or by png_destroy_write_struct.
static bool png_write_all(FILE *f, int width, int height, png_bytepp rows, struct png_texts *t)
{
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, png_log_error, png_log_warning);
    if (!png)
    {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info)
    {
        png_destroy_write_struct(&png, NULL);
        return false;
    }
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_text(png, info, t->text, t->count);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool record_png_write(const char *name, int width, int height, const unsigned char *rgb,
                      const char *comment)
{
    struct png_texts t = {NULL, 0};
    png_bytepp rows = (png_bytepp)malloc((size_t)height * sizeof(png_bytep));
    if (!rows || !png_texts_make(&t, comment ? comment : ""))
    {
        log_message(LOG_ERROR, "couldn't allocate the text chunks of image %s\n", name);
        free(rows);
        png_texts_free(&t);
        return false;
    }
    // The read-back holds the bottom row first; PNG wants the top row first.
    size_t row = (size_t)width * 3;
    for (int y = 0; y < height; ++y)
    {
        rows[y] = (png_bytep)(rgb + (size_t)(height - 1 - y) * row);
    }
    bool ok = false;
    FILE *f = fopen(name, "wb");
    if (!f)
    {
        log_message(LOG_ERROR, "couldn't open output file: %s\n", name);
    }
    else
    {
        ok = png_write_all(f, width, height, rows, &t);
        // Buffered bytes may only fail to reach the file at the flush or close.
        ok = fflush(f) == 0 && ok;
        ok = fclose(f) == 0 && ok;
        if (!ok)
        {
            log_message(LOG_ERROR, "error writing to file: %s\n", name);
        }
    }
    free(rows);
    png_texts_free(&t);
    if (ok)
    {
        log_message(LOG_NOTICE, "saved: %s\n", name);
    }
    return ok;
}
