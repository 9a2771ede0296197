// Readers for Fractint parameter files, in the "corners=" and in the
// "center-mag=" form.
#include "parse_ppar.h"

#include <stdlib.h>
#include <string.h>

#include "logging.h"
#include "parse.h"
#include "utility.h"

// The first line starting with `key` decides; later ones are never looked at.
static char *parse_ppar_first(char *text, const char *key)
{
    char *cursor = text;
    while (cursor)
    {
        char *line = parse_line(&cursor);
        if (!line)
        {
            break;
        }
        char *value = parse_key(line, key);
        if (value)
        {
            return value;
        }
    }
    return NULL;
}

static bool parse_ppar_corners_value(char *value, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    log_message(LOG_DEBUG, "parse_ppar: corners = %s\n", value);
    const char *field[4] = {"", "", "", ""};
    int fields = 0;
    char *cursor = value;
    while (cursor && fields < 4)
    {
        char *f = parse_separator(&cursor, '/');
        if (f && *f)
        {
            field[fields++] = f;
        }
    }
    if (fields == 0)
    {
        return false;
    }
    log_message(LOG_DEBUG, "parse_ppar: sxmin = %s ; sxmax = %s ; symin = %s ; symax = %s\n",
                field[0], field[1], field[2], field[3]);
    mpfr_t corner[4], dx, dy;
    bool readable = true;
    for (int i = 0; i < 4; ++i)
    {
        mpfr_init2(corner[i], 256);
        // Convert all four even after a failure, so that every one is logged.
        readable = parse_decimal(corner[i], field[i]) && readable;
    }
    mpfr_init2(dx, 256);
    mpfr_init2(dy, 256);
    log_message(LOG_DEBUG, "parse_ppar: xmin = %Re\n", corner[0]);
    log_message(LOG_DEBUG, "parse_ppar: xmax = %Re\n", corner[1]);
    log_message(LOG_DEBUG, "parse_ppar: ymin = %Re\n", corner[2]);
    log_message(LOG_DEBUG, "parse_ppar: ymax = %Re\n", corner[3]);
    bool ok = false;
    if (readable)
    {
        mpfr_sub(dx, corner[1], corner[0], MPFR_RNDN);
        mpfr_sub(dy, corner[3], corner[2], MPFR_RNDN);
        log_message(LOG_DEBUG, "parse_ppar: dx = %Re\n", dx);
        log_message(LOG_DEBUG, "parse_ppar: dy = %Re\n", dy);
        mpfr_div_2ui(dx, dx, 1, MPFR_RNDN);
        mpfr_div_2ui(dy, dy, 1, MPFR_RNDN);
        mpfr_set_prec(cz, 53);
        mpfr_abs(cz, dy, MPFR_RNDN);
        log_message(LOG_DEBUG, "parse_ppar: radius = cz = %Re\n", cz);
        if (parse_radius_usable(cz))
        {
            mpfr_prec_t p = precision_for_radius(cz);
            mpfr_set_prec(cy, p);
            mpfr_add(cy, corner[2], dy, MPFR_RNDN);
            log_message(LOG_DEBUG, "parse_ppar: cy = %Re\n", cy);
            mpfr_set_prec(cx, p);
            mpfr_add(cx, corner[0], dx, MPFR_RNDN);
            log_message(LOG_DEBUG, "parse_ppar: cx = %Re\n", cx);
            // Finite corners far apart can still overflow to an infinite centre.
            ok = mpfr_number_p(cx) && mpfr_number_p(cy);
        }
    }
    for (int i = 0; i < 4; ++i)
    {
        mpfr_clear(corner[i]);
    }
    mpfr_clear(dx);
    mpfr_clear(dy);
    return ok;
}

bool parse_ppar_corners(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    char *text = parse_copy(source, length);
    if (!text)
    {
        return false;
    }
    char *value = parse_ppar_first(text, "corners=");
    bool ok = value && parse_ppar_corners_value(value, cx, cy, cz);
    free(text);
    return ok;
}

static bool parse_ppar_center_value(char *value, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    log_message(LOG_DEBUG, "parse_ppar1: center-mag = %s\n", value);
    char *cursor = value;
    const char *sx = parse_separator(&cursor, '/');
    const char *sy = parse_separator(&cursor, '/');
    char *sz = cursor;
    if (!sx || !sy || !sz)
    {
        return false;
    }
    log_message(LOG_DEBUG, "parse_ppar1: sx = %s\n", sx);
    log_message(LOG_DEBUG, "parse_ppar1: sy = %s\n", sy);
    log_message(LOG_DEBUG, "parse_ppar1: sz = %s\n", sz);
    char *extra = strchr(sz, '/');
    if (extra)
    {
        log_message(LOG_DEBUG, "parse_ppar1: warning unsupported extra fields in center-mag: %s\n",
                    extra);
        *extra = 0;
    }
    mpfr_set_prec(cz, 53);
    mpfr_set_str(cz, sz, 10, MPFR_RNDN);
    mpfr_ui_div(cz, 1, cz, MPFR_RNDN);
    if (!parse_center(cx, cy, cz, sx, sy))
    {
        return false;
    }
    log_message(LOG_DEBUG, "parse_ppar1: cx = %Re\n", cx);
    log_message(LOG_DEBUG, "parse_ppar1: cy = %Re\n", cy);
    log_message(LOG_DEBUG, "parse_ppar1: cz = %Re\n", cz);
    return true;
}

bool parse_ppar_center(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    char *text = parse_copy(source, length);
    if (!text)
    {
        return false;
    }
    char *value = parse_ppar_first(text, "center-mag=");
    bool ok = value && parse_ppar_center_value(value, cx, cy, cz);
    free(text);
    return ok;
}
