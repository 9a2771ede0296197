// Reader for the view in the comment line of PPM images this program writes.
#include "parse_ppm.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "parse.h"

static bool parse_ppm_lines(char *text, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    char *cursor = text;
    char *first = parse_line(&cursor);
    if (!first || strcmp(first, "P6") != 0)
    {
        return false;
    }
    char *second = parse_line(&cursor);
    if (!second)
    {
        return false;
    }
    size_t n = strlen(second);
    if (n <= 20)
    {
        return false;
    }
    // Each run is at most as long as the line, so these buffers cannot overflow.
    char *sx = (char *)malloc(n + 1);
    char *sy = (char *)malloc(n + 1);
    char *sz = (char *)malloc(n + 1);
    bool ok = false;
    if (sx && sy && sz && sscanf(second, "# orbitlantern %s + %s i @ %s", sx, sy, sz) == 3)
    {
        mpfr_set_prec(cz, 53);
        mpfr_set_str(cz, sz, 10, MPFR_RNDN);
        ok = parse_center(cx, cy, cz, sx, sy);
    }
    free(sx);
    free(sy);
    free(sz);
    return ok;
}

bool parse_ppm(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    char *text = parse_copy(source, length);
    if (!text)
    {
        return false;
    }
    bool ok = parse_ppm_lines(text, cx, cy, cz);
    free(text);
    return ok;
}

char *parse_ppm_metadata(const char *source, int length)
{
    if (length < 3 || memcmp(source, "P6\n", 3) != 0)
    {
        return NULL;
    }
    // the comment lines follow "P6" up to the size line
    int end = 3;
    while (end < length && source[end] == '#')
    {
        const char *nl = (const char *)memchr(source + end, '\n', (size_t)(length - end));
        if (!nl)
        {
            return NULL;
        }
        end = (int)(nl - source) + 1;
    }
    if (end == 3 || strncmp(source + 3, "# orbitlantern ", 15) != 0)
    {
        return NULL;
    }
    return parse_copy(source + 3, end - 3);
}
