// Reader for kfr parameter text: "Re: ", "Im: " and "Zoom: " lines.
#include "parse_kfr.h"

#include <stdlib.h>

#include "parse.h"

static bool parse_kfr_lines(char *text, mpfr_t cx, mpfr_t cy, mpfr_t cz)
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
        if ((value = parse_key(line, "Re: ")))
        {
            sx = value;
        }
        else if ((value = parse_key(line, "Im: ")))
        {
            sy = value;
        }
        else if ((value = parse_key(line, "Zoom: ")))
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
    mpfr_ui_div(cz, 2, cz, MPFR_RNDN);
    if (!parse_center(cx, cy, cz, sx, sy))
    {
        return false;
    }
    mpfr_neg(cy, cy, MPFR_RNDN);
    return true;
}

bool parse_kfr(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    char *text = parse_copy(source, length);
    if (!text)
    {
        return false;
    }
    bool ok = parse_kfr_lines(text, cx, cy, cz);
    free(text);
    return ok;
}
