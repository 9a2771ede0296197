// Reader for the view in the text chunks of PNG images: a "Software" chunk
// naming this program and a "Title" chunk "X + Y i @ R".
#include "parse_png.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "logging.h"
#include "parse.h"

// Walks the chunk list of a PNG held in memory in two ways: parse_png stops as soon as it has both
// the software name and a title and turns that title into a view, while parse_png_metadata carries
// on through the list and returns the comment text. Both compare the eight signature bytes first.
static const unsigned char png_signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
static const uint32_t png_text = 0x74455874; // "tEXt"
static const char png_software[] = "orbitlantern";

static uint32_t png_u32(const unsigned char *p)
{
    // PNG stores numbers high byte first: 0, 0, 0, 21 gives 21. The casts keep a top byte of 128
    // or more from being shifted into the sign bit of an int.
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

// Scans "X + Y i @ R"; every run fits a buffer as long as the title.
static bool parse_png_title(const char *title, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    size_t n = strlen(title);
    char *sx = (char *)malloc(n + 1);
    char *sy = (char *)malloc(n + 1);
    char *sz = (char *)malloc(n + 1);
    bool ok = false;
    // Each %s runs to the next white space, so a blank must follow X and Y: "-0.5 + 0.1 i @ 2"
    // gives "-0.5", "0.1" and "2". Fewer than three conversions decline.
    if (sx && sy && sz && sscanf(title, "%s + %s i @ %s", sx, sy, sz) == 3)
    {
        log_message(LOG_DEBUG, "parse_png sx '%s'\n", sx);
        log_message(LOG_DEBUG, "parse_png sy '%s'\n", sy);
        log_message(LOG_DEBUG, "parse_png sz '%s'\n", sz);
        mpfr_set_prec(cz, 53);
        mpfr_set_str(cz, sz, 10, MPFR_RNDN);
        ok = parse_center(cx, cy, cz, sx, sy);
    }
    free(sx);
    free(sy);
    free(sz);
    return ok;
}

bool parse_png(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    const unsigned char *s = (const unsigned char *)source;
    if (!s || length < 8 || memcmp(s, png_signature, 8) != 0)
    {
        return false;
    }
    bool software = false;
    char *title = NULL;
    bool ok = false;
    // 64-bit positions: a stored length near 2^32 must not wrap around.
    int64_t end = length;
    int64_t chunk = 8;
    while (chunk < end)
    {
        if (chunk + 8 > end)
        {
            break;
        }
        uint32_t size = png_u32(s + chunk);
        uint32_t type = png_u32(s + chunk + 4);
        log_message(LOG_DEBUG, "parse_png type = %08x (want %08x)\n", (unsigned)type,
                    (unsigned)png_text);
        const unsigned char *data = s + chunk + 8;
        if (type == png_text)
        {
            // Needed for text chunks only, as the data of other types is not read; there an
            // oversized length just carries chunk past end, which stops the loop.
            if (chunk + 8 + size > end)
            {
                break;
            }
            if (!software && size >= 9 && memcmp(data, "Software", 9) == 0)
            {
                log_message(LOG_DEBUG, "parse_png Software\n");
                // The 9 bytes are the keyword and its zero byte; a chunk of 21 leaves 12, which
                // must equal the name exactly.
                if (size - 9 == 12 && memcmp(data + 9, png_software, 12) == 0)
                {
                    log_message(LOG_DEBUG, "parse_png Software orbitlantern\n");
                    software = true;
                }
            }
            else if (!title && size >= 6 && memcmp(data, "Title", 6) == 0)
            {
                log_message(LOG_DEBUG, "parse_png Title\n");
                title = (char *)malloc((size_t)size - 6 + 1);
                if (!title)
                {
                    break;
                }
                memcpy(title, data + 6, (size_t)size - 6);
                title[size - 6] = 0;
                log_message(LOG_DEBUG, "parse_png Title '%s'\n", title);
            }
        }
        // Length, type and checksum take 4 bytes each: a chunk at 8 with 21 data bytes puts the
        // next one at 41.
        chunk += 12 + (int64_t)size;
        // The two chunks may come in either order; the first complete pair settles the result,
        // even when the title does not parse.
        if (software && title)
        {
            log_message(LOG_DEBUG, "parse_png Software orbitlantern + Title\n");
            ok = parse_png_title(title, cx, cy, cz);
            break;
        }
    }
    free(title);
    return ok;
}

char *parse_png_metadata(const char *source, int length)
{
    const unsigned char *s = (const unsigned char *)source;
    if (!s || length < 8 || memcmp(s, png_signature, 8) != 0)
    {
        return NULL;
    }
    bool software = false;
    char *comment = NULL;
    int64_t end = length;
    for (int64_t chunk = 8; chunk + 8 <= end;)
    {
        uint32_t size = png_u32(s + chunk);
        uint32_t type = png_u32(s + chunk + 4);
        const unsigned char *data = s + chunk + 8;
        if (chunk + 8 + (int64_t)size > end)
        {
            break;
        }
        if (type == png_text && size >= 9 && memcmp(data, "Software", 9) == 0)
        {
            // Assigned on each match, so with several Software chunks the last one decides.
            software = size - 9 == 12 && memcmp(data + 9, png_software, 12) == 0;
        }
        else if (type == png_text && !comment && size >= 8 && memcmp(data, "Comment", 8) == 0)
        {
            comment = parse_copy((const char *)data + 8, (int)(size - 8));
        }
        chunk += 12 + (int64_t)size;
    }
    // Tested after the walk because Software may follow Comment; a comment already copied is
    // released here.
    if (!software)
    {
        free(comment);
        return NULL;
    }
    return comment;
}
