// Reader for the view in the parameter record that Fractint stores in an
// application extension ("fractint001") of its GIF images.
#include "parse_gif.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "logging.h"

static const char gif[] = "GIF";
static const int gif_length = 3;
static const char fractint001[] = "fractint001";
static const int fractint001_length = 11;
static const char info_id[] = "Fractal";
static const int info_id_length = 8;
static const int length_b = 1;
static const int type_lsb = 11;
static const int type_msb = 12;
static const int coord_doubles = 13;
static const int version_lsb = 79;
static const int version_msb = 80;
// A record is only looked at when everything up to its version lies inside.
static const int max_offset = 81;
static const int type_mandelbrot1 = 0;
static const int type_mandelbrot2 = 4;

// The stored doubles are little-endian whatever the host's byte order.
static double gif_double(const unsigned char *p)
{
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
    {
        bits = (bits << 8) | p[i];
    }
    double d;
    memcpy(&d, &bits, sizeof(d));
    return d;
}

// Walks the sub-blocks after one marker; true when a record was accepted.
static bool parse_gif_blocks(const unsigned char *s, int length, int block, mpfr_t cx, mpfr_t cy,
                             mpfr_t cz)
{
    while (block < length - max_offset && s[block] != 0)
    {
        const unsigned char *r = s + block;
        int next = block + length_b + r[0];
        if (memcmp(r + length_b, info_id, info_id_length) != 0)
        {
            block = next;
            continue;
        }
        log_message(LOG_DEBUG, "fractint gif Fractal\n");
        int version = r[version_lsb] | (r[version_msb] << 8);
        int type = r[type_lsb] | (r[type_msb] << 8);
        log_message(LOG_DEBUG, "fractint gif version %d\n", version);
        log_message(LOG_DEBUG, "fractint gif type %d\n", type);
        if (type != type_mandelbrot1 && type != type_mandelbrot2)
        {
            block = next;
            continue;
        }
        double xmin = gif_double(r + coord_doubles);
        double xmax = gif_double(r + coord_doubles + 8);
        double ymin = gif_double(r + coord_doubles + 16);
        double ymax = gif_double(r + coord_doubles + 24);
        double creal = gif_double(r + coord_doubles + 32);
        double cimag = gif_double(r + coord_doubles + 40);
        log_message(LOG_DEBUG, "fractint gif coords %e %e %e %e %e %e\n", xmin, xmax, ymin, ymax,
                    creal, cimag);
        double x = (xmin + xmax) * 0.5;
        double y = (ymin + ymax) * 0.5;
        double h = ymax - ymin;
        double z = fabs(h) * 0.5;
        log_message(LOG_DEBUG, "fractint gif xyz %.20e %.20e %e\n", x, y, z);
        // An infinite radius or centre would pass "z > 0" but is no view.
        if (z > 0 && isfinite(z) && isfinite(x) && isfinite(y))
        {
            mpfr_set_prec(cx, 53);
            mpfr_set_prec(cy, 53);
            mpfr_set_prec(cz, 53);
            mpfr_set_d(cx, x, MPFR_RNDN);
            mpfr_set_d(cy, y, MPFR_RNDN);
            mpfr_set_d(cz, z, MPFR_RNDN);
            return true;
        }
        block = next;
    }
    return false;
}

bool parse_gif(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    const unsigned char *s = (const unsigned char *)source;
    if (!s || length < gif_length || memcmp(s, gif, gif_length) != 0)
    {
        return false;
    }
    log_message(LOG_DEBUG, "fractint gif GIF\n");
    for (int i = 0; i < length - fractint001_length; ++i)
    {
        if (memcmp(s + i, fractint001, fractint001_length) != 0)
        {
            continue;
        }
        log_message(LOG_DEBUG, "fractint gif fractint001\n");
        if (parse_gif_blocks(s, length, i + fractint001_length, cx, cy, cz))
        {
            return true;
        }
    }
    return false;
}
