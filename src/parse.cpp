// Parameter files: loading a file into memory, trying the format readers in
// their fixed order, and the helpers the text readers share.
#include "parse.h"

#include <assert.h>
#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "logging.h"
#include "parse_gif.h"
#include "parse_kfr.h"
#include "parse_mdz.h"
#include "parse_olq.h"
#include "parse_png.h"
#include "parse_ppar.h"
#include "parse_ppm.h"
#include "parse_sft.h"
#include "utility.h"

char *load_file(const char *filename, int *length)
{
    assert(filename);
    *length = 0;
    FILE *f = fopen(filename, "rb");
    if (!f)
    {
        return NULL;
    }
    if (fseek(f, 0, SEEK_END) != 0)
    {
        fclose(f);
        return NULL;
    }
    long size = ftell(f);
    // The buffer also holds a terminating zero, and readers index it with int.
    if (size <= 0 || size >= INT_MAX || fseek(f, 0, SEEK_SET) != 0)
    {
        fclose(f);
        return NULL;
    }
    char *buffer = (char *)malloc((size_t)size + 1);
    if (!buffer)
    {
        fclose(f);
        return NULL;
    }
    if (fread(buffer, (size_t)size, 1, f) != 1)
    {
        free(buffer);
        fclose(f);
        return NULL;
    }
    buffer[size] = 0;
    fclose(f);
    *length = (int)size;
    return buffer;
}

bool parse(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    if (!source || length < 0)
    {
        return false;
    }
    return parse_ppm(source, length, cx, cy, cz) || parse_png(source, length, cx, cy, cz) ||
           parse_gif(source, length, cx, cy, cz) || parse_olq(source, length, cx, cy, cz) ||
           parse_ppar_corners(source, length, cx, cy, cz) ||
           parse_ppar_center(source, length, cx, cy, cz) || parse_kfr(source, length, cx, cy, cz) ||
           parse_sft(source, length, cx, cy, cz) || parse_mdz_corners(source, length, cx, cy, cz) ||
           parse_mdz_center(source, length, cx, cy, cz);
}

char *parse_separator(char **source, char separator)
{
    if (!source || !*source)
    {
        return NULL;
    }
    char *start = *source;
    // strchr would find the terminator itself for a zero separator.
    char *found = separator ? strchr(start, separator) : NULL;
    if (found)
    {
        *found = 0;
        *source = found + 1;
    }
    else
    {
        *source = NULL;
    }
    return start;
}

char *parse_line(char **source)
{
    char *line = parse_separator(source, '\n');
    if (!line)
    {
        return NULL;
    }
    char *cr = strrchr(line, '\r');
    if (cr)
    {
        *cr = 0;
    }
    if ((unsigned char)line[0] == 0xEF && (unsigned char)line[1] == 0xBB &&
        (unsigned char)line[2] == 0xBF)
    {
        line += 3;
    }
    return line;
}

bool load_parameter_file(const char *filename, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    int length = 0;
    char *source = load_file(filename, &length);
    if (!source)
    {
        log_message(LOG_ERROR, "failed to load file: %s\n", filename);
        return false;
    }
    if (!parse(source, length, cx, cy, cz))
    {
        log_message(LOG_ERROR, "failed to parse file: %s\n", filename);
        free(source);
        return false;
    }
    log_message(LOG_NOTICE, "loaded parameter file: %s\n", filename);
    free(source);
    return true;
}

char *parse_copy(const char *source, int length)
{
    if (!source || length < 0)
    {
        return NULL;
    }
    char *copy = (char *)malloc((size_t)length + 1);
    if (!copy)
    {
        return NULL;
    }
    memcpy(copy, source, (size_t)length);
    copy[length] = 0;
    return copy;
}

char *parse_key(char *line, const char *key)
{
    size_t n = strlen(key);
    return strncmp(line, key, n) == 0 ? line + n : NULL;
}

bool parse_keys(char *text, const char *const keys[3], const char *values[3])
{
    for (int k = 0; k < 3; ++k)
    {
        values[k] = NULL;
    }
    char *cursor = text;
    while (cursor)
    {
        char *line = parse_line(&cursor);
        if (!line)
        {
            break;
        }
        for (int k = 0; k < 3; ++k)
        {
            char *value = parse_key(line, keys[k]);
            if (value)
            {
                values[k] = value;
                break;
            }
        }
    }
    return values[0] && values[1] && values[2];
}

bool parse_decimal(mpfr_t x, const char *text)
{
    char *end = NULL;
    mpfr_strtofr(x, text, &end, 10, MPFR_RNDN);
    if (end == text)
    {
        return false;
    }
    while (isspace((unsigned char)*end))
    {
        ++end;
    }
    return *end == 0 && mpfr_number_p(x);
}

bool parse_radius_usable(const mpfr_t radius)
{
    return radius_is_valid(radius) && precision_for_radius(radius) <= parse_max_precision;
}

bool parse_center(mpfr_t cx, mpfr_t cy, const mpfr_t cz, const char *sx, const char *sy)
{
    if (!parse_radius_usable(cz))
    {
        return false;
    }
    mpfr_prec_t p = precision_for_radius(cz);
    mpfr_set_prec(cx, p);
    mpfr_set_prec(cy, p);
    return parse_decimal(cx, sx) && parse_decimal(cy, sy);
}
