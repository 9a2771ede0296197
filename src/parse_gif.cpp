// Reader for the view in the parameter record that Fractint stores in an
// application extension ("fractint001") of its GIF images, with the
// extended-precision corners of its "fractint005" extension when present.
#include "parse_gif.h"

#include <gmp.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "logging.h"
#include "parse.h"

static const char gif[] = "GIF";
static const int gif_length = 3;
static const char fractint001[] = "fractint001";
static const int fractint001_length = 11;
static const char fractint005[] = "fractint005";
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

// Further fields of the record (offsets from the sub-block's length byte; the
// record is packed, little-endian). The layout version counts the record's
// revisions; from revision 4 on, the record holds the frame's third corner,
// the bottom-left one, after the fields of the earlier revisions.
static const int layout_version_lsb = 77;
static const int layout_version_third_corner = 4;
static const int third_corner_doubles = 185;
static const int third_corner_end = 201;

// The extended-precision extension holds 22 numbers of equal size, the first
// six xmin, xmax, ymin, ymax, x3rd, y3rd. Each is `bflength` bytes of
// two's-complement mantissa, least significant byte first, whose top two
// bytes are the integer part, followed by a 16-bit exponent of base 256:
// value = mantissa / 256^(bflength - 2) * 256^exponent.
static const int extended_numbers = 22;
static const int extended_min_bflength = 4;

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

// One extended-precision number into x (exactly, at 8 * bflength bits).
static void gif_bigfloat(mpfr_t x, const unsigned char *p, int bflength)
{
    mpz_t m;
    mpz_init(m);
    mpz_import(m, (size_t)bflength, -1, 1, 0, 0, p);
    if (p[bflength - 1] & 0x80)
    {
        mpz_t wrap;
        mpz_init(wrap);
        mpz_setbit(wrap, (mp_bitcnt_t)bflength * 8);
        mpz_sub(m, m, wrap);
        mpz_clear(wrap);
    }
    int exponent = (int16_t)(uint16_t)(p[bflength] | (p[bflength + 1] << 8));
    mpfr_set_prec(x, (mpfr_prec_t)bflength * 8);
    mpfr_set_z(x, m, MPFR_RNDN);
    mpfr_mul_2si(x, x, 8L * (exponent - (bflength - 2)), MPFR_RNDN);
    mpz_clear(m);
}

// The data of the sub-blocks from `block` on, joined; null when they run past
// the end of the buffer or are empty.
static unsigned char *gif_join_blocks(const unsigned char *s, int length, int block, int *size)
{
    int total = 0;
    int b = block;
    while (b < length && s[b] != 0)
    {
        if (s[b] >= length - b)
        {
            return NULL;
        }
        total += s[b];
        b += length_b + s[b];
    }
    if (b >= length || total == 0)
    {
        return NULL;
    }
    unsigned char *data = (unsigned char *)malloc((size_t)total);
    if (!data)
    {
        return NULL;
    }
    int n = 0;
    for (b = block; s[b] != 0; b += length_b + s[b])
    {
        memcpy(data + n, s + b + length_b, s[b]);
        n += s[b];
    }
    *size = total;
    return data;
}

// True when the extended number x agrees with the record's double d to about
// 40 bits (or both are too small for a double to hold).
static bool gif_agrees(const mpfr_t x, double d)
{
    if (!isfinite(d) || !mpfr_number_p(x))
    {
        return false;
    }
    if ((mpfr_zero_p(x) || mpfr_get_exp(x) < -1000) && fabs(d) < 0x1p-1000)
    {
        return true;
    }
    mpfr_t diff, bound;
    mpfr_init2(diff, 64);
    mpfr_init2(bound, 64);
    mpfr_sub_d(diff, x, d, MPFR_RNDN);
    mpfr_abs(diff, diff, MPFR_RNDN);
    mpfr_abs(bound, x, MPFR_RNDN);
    mpfr_div_2ui(bound, bound, 40, MPFR_RNDN);
    bool ok = mpfr_lessequal_p(diff, bound);
    mpfr_clear(diff);
    mpfr_clear(bound);
    return ok;
}

// The joined data of the file's first extended-precision extension, or null.
static unsigned char *gif_find_extended(const unsigned char *s, int length, int *size)
{
    for (int i = 0; i + fractint001_length < length; ++i)
    {
        if (memcmp(s + i, fractint005, fractint001_length) == 0)
        {
            unsigned char *data = gif_join_blocks(s, length, i + fractint001_length, size);
            if (data)
            {
                log_message(LOG_DEBUG, "fractint gif fractint005 %d bytes\n", *size);
                return data;
            }
        }
    }
    return NULL;
}

// Replaces the six corners by those of the extended-precision data (null:
// none) when they agree with the record's doubles (`known` of them: 4, or 6
// with the third corner). True when they were replaced.
static bool gif_extended_corners(const unsigned char *data, int size, mpfr_t corner[6],
                                 const double stored[6], int known)
{
    if (!data)
    {
        return false;
    }
    int bflength = size / extended_numbers - 2;
    bool ok = size % extended_numbers == 0 && bflength >= extended_min_bflength &&
              (mpfr_prec_t)bflength * 8 <= parse_max_precision;
    mpfr_t value[6];
    for (int k = 0; k < 6; ++k)
    {
        mpfr_init2(value[k], 53);
        if (ok)
        {
            gif_bigfloat(value[k], data + k * (bflength + 2), bflength);
            ok = k >= known || gif_agrees(value[k], stored[k]);
        }
    }
    if (ok)
    {
        log_message(LOG_DEBUG, "fractint gif extended %Re %Re %Re %Re %Re %Re\n", value[0],
                    value[1], value[2], value[3], value[4], value[5]);
        for (int k = 0; k < 6; ++k)
        {
            mpfr_swap(corner[k], value[k]);
        }
    }
    else
    {
        log_message(LOG_WARN, "Fractint GIF: the extended-precision corners do not match the "
                              "record and are not used\n");
    }
    for (int k = 0; k < 6; ++k)
    {
        mpfr_clear(value[k]);
    }
    return ok;
}

// The record's third corner when its layout has one that is plausible: finite
// and not absurdly far from the frame compared with the other two corners.
static int gif_third_corner(const unsigned char *r, int block, int length, double stored[6])
{
    int layout = r[layout_version_lsb] | (r[layout_version_lsb + 1] << 8);
    if (layout < layout_version_third_corner || r[0] < third_corner_end - length_b ||
        block + third_corner_end > length)
    {
        return 4;
    }
    double x3 = gif_double(r + third_corner_doubles);
    double y3 = gif_double(r + third_corner_doubles + 8);
    double half = hypot(stored[1] - stored[0], stored[2] - stored[3]) * 0.5;
    double mx = (stored[0] + stored[1]) * 0.5, my = (stored[2] + stored[3]) * 0.5;
    double reach = hypot(x3 - mx, y3 - my);
    bool near = half == 0 || (reach <= half * 1e6 && reach * 1e6 >= half);
    if (!isfinite(x3) || !isfinite(y3) || !near)
    {
        log_message(LOG_WARN, "Fractint GIF: the third corner (%g, %g) does not fit the frame "
                              "and is not used\n",
                    x3, y3);
        return 4;
    }
    stored[4] = x3;
    stored[5] = y3;
    return 6;
}

// The view of one accepted record: the corners (extended when the file has
// them), the frame's centre and the height of its left side.
static bool gif_record_view(const unsigned char *s, int length, int block, mpfr_t cx, mpfr_t cy,
                            mpfr_t cz, const double coords[4], const unsigned char *extended_data,
                            int extended_size)
{
    const unsigned char *r = s + block;
    double stored[6] = {coords[0], coords[1], coords[2], coords[3], coords[0], coords[2]};
    int known = gif_third_corner(r, block, length, stored);
    mpfr_t corner[6];
    for (int k = 0; k < 6; ++k)
    {
        mpfr_init2(corner[k], 53);
        mpfr_set_d(corner[k], stored[k], MPFR_RNDN);
    }
    bool extended = gif_extended_corners(extended_data, extended_size, corner, stored, known);
    double rotation = 0, skew = 0;
    // The doubles give the centre 53 bits; extended corners as many as the
    // radius needs.
    bool ok = parse_frame(cx, cy, cz, corner, extended ? 0 : 53, &rotation, &skew);
    // Without the extended corners the frame's side must be a double, as the
    // corners are.
    ok = ok && (extended || isfinite(2 * mpfr_get_d(cz, MPFR_RNDN)));
    if (ok)
    {
        parse_warn_frame("Fractint GIF", rotation, skew);
    }
    for (int k = 0; k < 6; ++k)
    {
        mpfr_clear(corner[k]);
    }
    return ok;
}

// Walks the sub-blocks after one marker; true when a record was accepted.
static bool parse_gif_blocks(const unsigned char *s, int length, int block, mpfr_t cx, mpfr_t cy,
                             mpfr_t cz, const unsigned char *extended, int extended_size,
                             parse_report *report)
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
            parse_report_add(report, "Fractint GIF record has fractal type %d, not the Mandelbrot "
                                     "set (types 0 and 4)",
                             type);
            block = next;
            continue;
        }
        double coords[4];
        for (int k = 0; k < 4; ++k)
        {
            coords[k] = gif_double(r + coord_doubles + 8 * k);
        }
        double creal = gif_double(r + coord_doubles + 32);
        double cimag = gif_double(r + coord_doubles + 40);
        log_message(LOG_DEBUG, "fractint gif coords %e %e %e %e %e %e\n", coords[0], coords[1],
                    coords[2], coords[3], creal, cimag);
        double x = (coords[0] + coords[1]) * 0.5;
        double y = (coords[2] + coords[3]) * 0.5;
        double z = fabs(coords[3] - coords[2]) * 0.5;
        log_message(LOG_DEBUG, "fractint gif xyz %.20e %.20e %e\n", x, y, z);
        if (gif_record_view(s, length, block, cx, cy, cz, coords, extended, extended_size))
        {
            return true;
        }
        parse_report_add(report, "Fractint GIF record has no usable frame");
        block = next;
    }
    return false;
}

bool parse_gif(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz,
               parse_report *report)
{
    const unsigned char *s = (const unsigned char *)source;
    if (!s || length < gif_length || memcmp(s, gif, gif_length) != 0)
    {
        return false;
    }
    log_message(LOG_DEBUG, "fractint gif GIF\n");
    int extended_size = 0;
    unsigned char *extended = gif_find_extended(s, length, &extended_size);
    bool ok = false;
    for (int i = 0; !ok && i < length - fractint001_length; ++i)
    {
        if (memcmp(s + i, fractint001, fractint001_length) != 0)
        {
            continue;
        }
        log_message(LOG_DEBUG, "fractint gif fractint001\n");
        ok = parse_gif_blocks(s, length, i + fractint001_length, cx, cy, cz, extended,
                              extended_size, report);
    }
    free(extended);
    return ok;
}
