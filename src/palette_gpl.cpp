// Reader for GIMP .gpl palettes.
#include "palette_gpl.h"

#include <stdlib.h>
#include <string.h>

#include "logging.h"
#include "parse.h"

// Reads the text line by line from a private copy, since parse_line cuts lines in place, and turns
// each colour line into a key through palette_read_rgb and palette_add_key. The keys go in at
// position 0 and palette_even spaces them once the count is known. A malformed result leaves p
// partly filled.
enum palette_read palette_gpl(struct palette *p, const char *text, int length, const char *file)
{
    char *copy = parse_copy(text, length);
    if (!copy)
    {
        return palette_not_mine;
    }
    char *cursor = copy;
    char *first = parse_line(&cursor);
    if (!first || strncmp(first, "GIMP Palette", 12) != 0)
    {
        free(copy);
        return palette_not_mine;
    }
    enum palette_read r = palette_loaded;
    int number = 1;
    p->count = 0;
    for (char *line = parse_line(&cursor); line && r == palette_loaded;
         line = parse_line(&cursor))
    {
        number += 1;
        const char *s = line + strspn(line, " \t");
        if (!*s || *s == '#' || strncmp(s, "Name:", 5) == 0 || strncmp(s, "Columns:", 8) == 0)
        {
            continue;
        }
        unsigned char rgb[3];
        if (!palette_read_rgb(file, number, &s, rgb))
        {
            r = palette_malformed;
        }
        // the rest of the line is the colour's name
        if (r == palette_loaded && !palette_add_key(p, file, number, rgb, 0))
        {
            r = palette_malformed;
        }
    }
    free(copy);
    if (r == palette_loaded && p->count == 0)
    {
        log_message(LOG_ERROR, "%s: line 1: GIMP palette without colours\n", file);
        r = palette_malformed;
    }
    if (r == palette_loaded)
    {
        palette_even(p);
    }
    return r;
}
