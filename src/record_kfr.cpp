// kfr writer: a view as the "Key: value" text that deep-zoom programs
// exchange, which this program loads back as a parameter file.
#include "record_kfr.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "logging.h"

// Digits of the zoom factor: 2 / zoom computed at the reader's 256 bits
// rounds back to the 53-bit radius (parse_kfr.cpp).
static const int zoom_digits = 60;

// The exact decimal expansion of x in positional notation: a binary number
// of p bits and exponent e has at most p - e digits after the point.
static char *exact_decimal(const mpfr_t x)
{
    if (mpfr_zero_p(x))
    {
        char *zero = (char *)malloc(2);
        if (zero)
        {
            strcpy(zero, "0");
        }
        return zero;
    }
    long fraction = (long)mpfr_get_prec(x) - (long)mpfr_get_exp(x);
    char *text = NULL;
    if (mpfr_asprintf(&text, "%.*Rf", (int)(fraction > 0 ? fraction : 0), x) < 0)
    {
        return NULL;
    }
    // The expansion ends where x does: drop the zeros after it.
    if (strchr(text, '.'))
    {
        size_t n = strlen(text);
        while (n > 0 && text[n - 1] == '0')
        {
            text[--n] = 0;
        }
        if (n > 0 && text[n - 1] == '.')
        {
            text[--n] = 0;
        }
    }
    return text;
}

// d.dddE<exponent>, the form the format's zoom values take.
static char *zoom_text(const mpfr_t r)
{
    mpfr_t z;
    mpfr_init2(z, 256);
    mpfr_ui_div(z, 2, r, MPFR_RNDN);
    mpfr_exp_t e = 0;
    char *digits = mpfr_get_str(NULL, &e, 10, zoom_digits, z, MPFR_RNDN);
    mpfr_clear(z);
    if (!digits)
    {
        return NULL;
    }
    size_t n = strlen(digits);
    while (n > 2 && digits[n - 1] == '0')
    {
        digits[--n] = 0;
    }
    size_t size = n + 32;
    char *text = (char *)malloc(size);
    if (text)
    {
        // the value is 0.DIGITS x 10^e: one digit before the point
        snprintf(text, size, "%c.%sE%ld", digits[0], n > 1 ? digits + 1 : "0", (long)e - 1);
    }
    mpfr_free_str(digits);
    return text;
}

char *record_kfr_text(const mpfr_t cx, const mpfr_t cy, const mpfr_t r, long iterations)
{
    mpfr_t im;
    mpfr_init2(im, mpfr_get_prec(cy));
    mpfr_neg(im, cy, MPFR_RNDN);
    char *re_text = exact_decimal(cx);
    char *im_text = exact_decimal(im);
    char *zoom = zoom_text(r);
    mpfr_clear(im);
    char *text = NULL;
    if (re_text && im_text && zoom)
    {
        size_t size = strlen(re_text) + strlen(im_text) + strlen(zoom) + 256;
        text = (char *)malloc(size);
        if (text)
        {
            snprintf(text, size,
                     "Re: %s\r\nIm: %s\r\nZoom: %s\r\nIterations: %ld\r\nFractalType: 0\r\n"
                     "Power: 2\r\nRotate: 0\r\nRatio: 360\r\n",
                     re_text, im_text, zoom, iterations);
        }
    }
    free(re_text);
    free(im_text);
    free(zoom);
    return text;
}

bool record_kfr_write(const char *name, const mpfr_t cx, const mpfr_t cy, const mpfr_t r,
                      long iterations)
{
    char *text = record_kfr_text(cx, cy, r, iterations);
    if (!text)
    {
        log_message(LOG_ERROR, "couldn't allocate the kfr text for %s\n", name);
        return false;
    }
    FILE *f = fopen(name, "wb");
    if (!f)
    {
        log_message(LOG_ERROR, "couldn't open output file: %s\n", name);
        free(text);
        return false;
    }
    size_t n = strlen(text);
    bool ok = fwrite(text, 1, n, f) == n;
    ok = fclose(f) == 0 && ok;
    free(text);
    if (!ok)
    {
        log_message(LOG_ERROR, "error writing to file: %s\n", name);
        return false;
    }
    log_message(LOG_NOTICE, "saved: %s\n", name);
    return true;
}
