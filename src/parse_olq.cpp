// Reader for the three-line view printout the render engine logs: the real
// part tagged "+", the imaginary part tagged "i" and the radius tagged "@".
#include "parse_olq.h"

#include <stdlib.h>
#include <string.h>

#include "parse.h"

// Scans a copy of the text line by line, cuts the tag off each tagged value and, once all three
// are present, hands the real and imaginary parts as text to parse_center, along with the radius
// already converted into cz.
static bool parse_olq_lines(char *text, mpfr_t cx, mpfr_t cy, mpfr_t cz)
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
        size_t n = strlen(line);
        // The length test comes first because n - 2 would wrap around for n below 2. For "-0.75
        // +", n is 7: the blank at index 5 becomes the terminator and leaves "-0.75".
        if (n < 3 || line[n - 2] != ' ')
        {
            continue;
        }
        char tag = line[n - 1];
        line[n - 2] = 0;
        switch (tag)
        {
        case '+':
            sx = line;
            break;
        case 'i':
            sy = line;
            break;
        case '@':
            sz = line;
            break;
        default:
            break;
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

bool parse_olq(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    char *text = parse_copy(source, length);
    if (!text)
    {
        return false;
    }
    bool ok = parse_olq_lines(text, cx, cy, cz);
    free(text);
    return ok;
}
