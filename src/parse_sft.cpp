// Reader for sft parameter text: "r=", "i=" and "s=" lines.
#include "parse_sft.h"

#include <stdlib.h>

#include "parse.h"

// Looks up the r=, i= and s= values in a copy of the text, converts s= to the 53-bit radius and
// has parse_center work out the centre from the other two.
static bool parse_sft_lines(char *text, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    static const char *const keys[3] = {"r=", "i=", "s="};
    const char *value[3];
    // A failed lookup returns before cz is changed.
    if (!parse_keys(text, keys, value))
    {
        return false;
    }
    mpfr_set_prec(cz, 53);
    mpfr_set_str(cz, value[2], 10, MPFR_RNDN);
    return parse_center(cx, cy, cz, value[0], value[1]);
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
