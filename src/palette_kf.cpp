// Reader for the palette of Kalles Fraktaler .kfr / .kfp files.
#include "palette_kf.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "logging.h"
#include "parse.h"

// Finds the colour list in a line-by-line pass over a private copy and turns it into evenly spaced
// keys. palette_kf hands the list to read_colours and only remembers where the density and offset
// texts start, because those lines may stand before or after the colours. They are converted after
// the pass, when the key count is known and while the copy they point into is still allocated.
static bool read_colours(struct palette *p, const char *file, int number, const char *s)
{
    long values[3];
    int have = 0;
    p->count = 0;
    for (;;)
    {
        s += strspn(s, " \t");
        if (!*s)
        {
            break;
        }
        // have is 0, 1 or 2 here, so it stays inside values; it returns to 0 with each finished
        // key.
        if (!palette_read_int(file, number, &s, 0, 255, "colour value", &values[have]))
        {
            return false;
        }
        have += 1;
        if (have == 3)
        {
            // listed blue, green, red
            unsigned char rgb[3] = {(unsigned char)values[2], (unsigned char)values[1],
                                    (unsigned char)values[0]};
            if (!palette_add_key(p, file, number, rgb, 0))
            {
                return false;
            }
            have = 0;
        }
        // A value must be followed by a comma or the end of the line. After a trailing comma the
        // next round finds the end and stops.
        s += strspn(s, " \t");
        if (*s == ',')
        {
            s += 1;
        }
        else if (*s)
        {
            log_message(LOG_ERROR, "%s: line %d: expected a comma between colour values\n", file,
                        number);
            return false;
        }
    }
    // Seven values leave two keys and have = 1, reported as 3 * 2 + 1 = 7.
    if (have != 0)
    {
        log_message(LOG_ERROR, "%s: line %d: %d colour values, not a multiple of three\n", file,
                    number, 3 * p->count + have);
        return false;
    }
    if (p->count == 0)
    {
        log_message(LOG_ERROR, "%s: line %d: empty Colors list\n", file, number);
        return false;
    }
    return true;
}

enum palette_read palette_kf(struct palette *p, const char *text, int length, const char *file,
                             struct palette_extras *extras)
{
    char *copy = parse_copy(text, length);
    if (!copy)
    {
        return palette_not_mine;
    }
    enum palette_read r = palette_not_mine;
    char *cursor = copy;
    int number = 0;
    const char *iterdiv = NULL, *offset = NULL;
    int iterdiv_line = 0;
    for (char *line = parse_line(&cursor); line && r != palette_malformed;
         line = parse_line(&cursor))
    {
        number += 1;
        const char *v = NULL;
        if ((v = parse_key(line, "Colors: ")) || (v = parse_key(line, "Colors:")))
        {
            // read_colours restarts the key list, so a later list replaces an earlier one.
            r = read_colours(p, file, number, v) ? palette_loaded : palette_malformed;
        }
        else if ((v = parse_key(line, "IterDiv: ")))
        {
            iterdiv = v;
            iterdiv_line = number;
        }
        else if ((v = parse_key(line, "ColorOffset: ")))
        {
            offset = v;
        }
    }
    if (r == palette_loaded)
    {
        palette_even(p);
        if (iterdiv)
        {
            char *end = NULL;
            double d = strtod(iterdiv, &end);
            // strtod also accepts infinity and NaN spellings, hence isfinite; zero must not reach
            // the division.
            if (end == iterdiv || !isfinite(d) || d <= 0)
            {
                log_message(LOG_ERROR, "%s: line %d: IterDiv must be a positive number\n", file,
                            iterdiv_line);
                r = palette_malformed;
            }
            else
            {
                extras->has_density = true;
                // An IterDiv of 2 gives 1 / 32 = 0.03125.
                extras->density = 1.0 / (16.0 * d);
            }
        }
        if (offset)
        {
            double k = atof(offset);
            if (isfinite(k))
            {
                extras->has_offset = true;
                // The count is at least 1, as read_colours refuses an empty list. An offset of 64
                // over 256 keys gives 0.25.
                extras->offset = k / p->count;
            }
        }
    }
    free(copy);
    return r;
}
