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

// Sub-block chains are walked once: a walk that reaches a block an earlier
// walk has been through ends there, since the chain goes on from a block the
// same way whichever marker led to it. One bit per byte of the file.
struct gif_walked
{
    unsigned char *bits;
};

// Marks the block at `b` as walked; false when it was already.
static bool gif_walk_first(struct gif_walked *w, int b)
{
    unsigned char bit = (unsigned char)(1u << (b & 7));
    if (w->bits[b >> 3] & bit)
    {
        return false;
    }
    w->bits[b >> 3] |= bit;
    return true;
}

// The data of the sub-blocks from `block` on, joined; null when they run past
// the end of the buffer (also where they join a chain that did), or are
// empty.
static unsigned char *gif_join_blocks(const unsigned char *s, int length, int block, int *size,
                                      struct gif_walked *walked)
{
    int total = 0;
    int b = block;
    while (b < length && s[b] != 0)
    {
        // only walks that failed leave marks: a chain that ends inside the
        // buffer ends the search
        if (s[b] >= length - b || !gif_walk_first(walked, b))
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

// The corners of the file's first extended-precision extension, decoded
// once. They belong to the first record of the Mandelbrot set whose doubles
// they agree with; `tried` is set once such a record has had them, so that a
// crafted file with many records costs one high-precision frame, not one a
// record.
struct gif_extended
{
    bool found;            // the file has the extension
    bool present;          // with a usable layout
    bool tried;            // a record has been given them
    bool warned;           // the mismatch was reported
    mpfr_t value[6];       // xmin, xmax, ymin, ymax, x3rd, y3rd
    double approx[6];      // the same rounded to doubles
};

// Decodes the extension's data (null: none) into e->value.
static void gif_extended_begin(struct gif_extended *e, const unsigned char *data, int size)
{
    e->found = data != NULL;
    e->present = false;
    e->tried = false;
    e->warned = false;
    for (int k = 0; k < 6; ++k)
    {
        mpfr_init2(e->value[k], 53);
        e->approx[k] = 0;
    }
    if (!data)
    {
        return;
    }
    int bflength = size / extended_numbers - 2;
    e->present = size % extended_numbers == 0 && bflength >= extended_min_bflength &&
                 (mpfr_prec_t)bflength * 8 <= parse_max_precision;
    for (int k = 0; e->present && k < 6; ++k)
    {
        gif_bigfloat(e->value[k], data + k * (bflength + 2), bflength);
        e->approx[k] = mpfr_get_d(e->value[k], MPFR_RNDN);
    }
}

static void gif_extended_end(struct gif_extended *e)
{
    for (int k = 0; k < 6; ++k)
    {
        mpfr_clear(e->value[k]);
    }
}

// True when the extended number x (x_d rounded to a double) agrees with the
// record's double d to about 40 bits, or both are too small for a double to
// hold.
static bool gif_agrees(const mpfr_t x, double x_d, double d)
{
    if (!isfinite(d) || !mpfr_number_p(x) || !isfinite(x_d))
    {
        return false;
    }
    if ((mpfr_zero_p(x) || mpfr_get_exp(x) < -1000) && fabs(d) < 0x1p-1000)
    {
        return true;
    }
    return fabs(x_d - d) <= ldexp(fabs(x_d), -40);
}

// Replaces the six corners by the extended ones when the file has them, no
// record had them yet and they agree with the record's doubles (`known` of
// them: 4, or 6 with the third corner). True when they were replaced.
static bool gif_extended_corners(struct gif_extended *e, mpfr_t corner[6], const double stored[6],
                                 int known)
{
    if (!e->found || e->tried)
    {
        return false;
    }
    bool ok = e->present;
    for (int k = 0; k < known; ++k)
    {
        ok = ok && gif_agrees(e->value[k], e->approx[k], stored[k]);
    }
    if (!ok)
    {
        if (!e->warned)
        {
            log_message(LOG_WARN, "Fractint GIF: the extended-precision corners do not match "
                                  "the record and are not used\n");
            e->warned = true;
        }
        return false;
    }
    e->tried = true;
    log_message(LOG_DEBUG, "fractint gif extended %Re %Re %Re %Re %Re %Re\n", e->value[0],
                e->value[1], e->value[2], e->value[3], e->value[4], e->value[5]);
    for (int k = 0; k < 6; ++k)
    {
        mpfr_set_prec(corner[k], mpfr_get_prec(e->value[k]));
        mpfr_set(corner[k], e->value[k], MPFR_RNDN);
    }
    return true;
}

// The joined data of the file's first extended-precision extension, or null.
static unsigned char *gif_find_extended(const unsigned char *s, int length, int *size,
                                        struct gif_walked *walked)
{
    for (int i = 0; i + fractint001_length < length; ++i)
    {
        if (memcmp(s + i, fractint005, fractint001_length) == 0)
        {
            unsigned char *data =
                gif_join_blocks(s, length, i + fractint001_length, size, walked);
            if (data)
            {
                log_message(LOG_DEBUG, "fractint gif fractint005 %d bytes\n", *size);
                return data;
            }
        }
    }
    return NULL;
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
                            mpfr_t cz, const double coords[4], struct gif_extended *extended)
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
    bool extended_used = gif_extended_corners(extended, corner, stored, known);
    double rotation = 0, skew = 0;
    // The doubles give the centre 53 bits; extended corners as many as the
    // radius needs.
    bool ok = parse_frame(cx, cy, cz, corner, extended_used ? 0 : 53, &rotation, &skew);
    // Without the extended corners the frame's side must be a double, as the
    // corners are.
    ok = ok && (extended_used || isfinite(2 * mpfr_get_d(cz, MPFR_RNDN)));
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

// Walks the sub-blocks after one marker, up to a block an earlier walk has
// been through; true when a record was accepted.
static bool parse_gif_blocks(const unsigned char *s, int length, int block, mpfr_t cx, mpfr_t cy,
                             mpfr_t cz, struct gif_extended *extended, struct gif_walked *walked,
                             parse_report *report)
{
    while (block < length - max_offset && s[block] != 0 && gif_walk_first(walked, block))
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
        if (gif_record_view(s, length, block, cx, cy, cz, coords, extended))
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
    // Every walk goes through each block at most once, so the reader takes
    // time in proportion to the file however many markers it holds.
    struct gif_walked walked;
    walked.bits = (unsigned char *)calloc((size_t)length / 8 + 1, 1);
    if (!walked.bits)
    {
        parse_report_add(report, "Fractint GIF of %d bytes: no memory to read it", length);
        return false;
    }
    int extended_size = 0;
    unsigned char *extended_data = gif_find_extended(s, length, &extended_size, &walked);
    struct gif_extended extended;
    gif_extended_begin(&extended, extended_data, extended_size);
    free(extended_data);
    memset(walked.bits, 0, (size_t)length / 8 + 1);
    bool ok = false;
    for (int i = 0; !ok && i < length - fractint001_length; ++i)
    {
        if (memcmp(s + i, fractint001, fractint001_length) != 0)
        {
            continue;
        }
        log_message(LOG_DEBUG, "fractint gif fractint001\n");
        ok = parse_gif_blocks(s, length, i + fractint001_length, cx, cy, cz, &extended, &walked,
                              report);
    }
    gif_extended_end(&extended);
    free(walked.bits);
    return ok;
}
