// Reader for kfr parameter text: "Re: ", "Im: " and "Zoom: " lines.
#include "parse_kfr.h"

#include <stdlib.h>

#include "parse.h"

static bool parse_kfr_lines(char *text, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    static const char *const keys[3] = {"Re: ", "Im: ", "Zoom: "};
    const char *value[3];
    if (!parse_keys(text, keys, value))
    {
        return false;
    }
    mpfr_set_prec(cz, 53);
    mpfr_set_str(cz, value[2], 10, MPFR_RNDN);
    mpfr_ui_div(cz, 2, cz, MPFR_RNDN);
    if (!parse_center(cx, cy, cz, value[0], value[1]))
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
