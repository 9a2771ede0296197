// Reader for sft parameter text: "r=", "i=" and "s=" lines.
#include "parse_sft.h"

#include <stdlib.h>

#include "parse.h"

static bool parse_sft_lines(char *text, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    const char *sx = NULL;
    const char *sy = NULL;
    const char *sz = NULL;
    char *cursor = text;
    while (cursor)
    {
        char *line = parse_line(&cursor);
        if (!line)
        {
            break;
        }
        char *value;
        if ((value = parse_key(line, "r=")))
        {
            sx = value;
        }
        else if ((value = parse_key(line, "i=")))
        {
            sy = value;
        }
        else if ((value = parse_key(line, "s=")))
        {
            sz = value;
        }
    }
    if (!sx || !sy || !sz)
    {
        return false;
    }
    mpfr_set_prec(cz, 53);
    mpfr_set_str(cz, sz, 10, MPFR_RNDN);
    return parse_center(cx, cy, cz, sx, sy);
}

bool parse_sft(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    char *text = parse_copy(source, length);
    if (!text)
    {
        return false;
    }
    bool ok = parse_sft_lines(text, cx, cy, cz);
    free(text);
    return ok;
}
