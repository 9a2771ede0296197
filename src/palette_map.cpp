// Reader for Fractint / Iterated Dynamics .map palettes.
#include "palette_map.h"

#include <ctype.h>
#include <stdlib.h>

#include "logging.h"
#include "parse.h"

// Turns lines of three numbers into evenly spaced keys, working on a private copy that parse_line
// may cut. The first line with text settles the format, and from then on a bad line ends the
// reading as malformed.
static const char *skip_blanks(const char *s)
{
    while (*s == ' ' || *s == '\t')
    {
        s += 1;
    }
    return s;
}

enum palette_read palette_map(struct palette *p, const char *text, int length, const char *file)
{
    char *copy = parse_copy(text, length);
    if (!copy)
    {
        return palette_not_mine;
    }
    enum palette_read r = palette_not_mine;
    char *cursor = copy;
    int number = 0;
    p->count = 0;
    for (char *line = parse_line(&cursor); line; line = parse_line(&cursor))
    {
        number += 1;
        const char *s = skip_blanks(line);
        if (!*s)
        {
            continue;
        }
        if (r == palette_not_mine)
        {
            // The first line with text decides whether this is a map at all.
            if (!isdigit((unsigned char)*s))
            {
                break;
            }
            r = palette_loaded;
        }
        unsigned char rgb[3];
        if (!palette_read_rgb(file, number, &s, rgb))
        {
            r = palette_malformed;
        }
        // rgb is used only after a successful read.
        if (r == palette_loaded && !palette_add_key(p, file, number, rgb, 0))
        {
            r = palette_malformed;
        }
        if (r != palette_loaded)
        {
            break;
        }
    }
    free(copy);
    if (r == palette_loaded)
    {
        // There is at least one key here, because the line that set palette_loaded either added
        // one or made the result malformed.
        palette_even(p);
    }
    return r;
}
