// Reader for kfr parameter text: "Re: ", "Im: " and "Zoom: " lines, and the
// keys that say which fractal (type, power, a hybrid formula) and which
// orientation the view is for.
#include "parse_kfr.h"

#include <stdlib.h>

#include "logging.h"
#include "parse.h"

enum
{
    kfr_re,
    kfr_im,
    kfr_zoom,
    kfr_type,
    kfr_power,
    kfr_up,
    kfr_rotate,
    kfr_ratio,
    kfr_hybrid,
    kfr_keys
};

// The number in a value, or `fallback` when the key is absent; false when the
// value is not a finite number.
static bool kfr_number(const char *value, double fallback, double *x)
{
    *x = fallback;
    if (!value)
    {
        return true;
    }
    mpfr_t t;
    mpfr_init2(t, 53);
    bool ok = parse_decimal(t, value);
    *x = mpfr_get_d(t, MPFR_RNDN);
    mpfr_clear(t);
    return ok;
}

static bool parse_kfr_lines(char *text, mpfr_t cx, mpfr_t cy, mpfr_t cz, parse_report *report)
{
    static const char *const keys[kfr_keys] = {
        "Re: ", "Im: ", "Zoom: ", "FractalType: ", "Power: ", "ImagPointsUp: ", "Rotate: ",
        "Ratio: ", "UseHybridFormula: "};
    const char *value[kfr_keys];
    parse_keys_n(text, keys, value, kfr_keys);
    if (!value[kfr_re] || !value[kfr_im] || !value[kfr_zoom])
    {
        return false;
    }
    // Other fractal types and powers draw other sets at the same place. A
    // hybrid formula in use (its stanzas in the Hybrid... keys) replaces the
    // type and power; the formula keys alone, as palette files carry them
    // with the flag at 0, change nothing.
    double hybrid, type, power;
    if (!kfr_number(value[kfr_hybrid], 0, &hybrid) || hybrid != 0)
    {
        parse_report_add(report, "UseHybridFormula %s: a hybrid formula, not the Mandelbrot set",
                         value[kfr_hybrid]);
        return false;
    }
    if (!kfr_number(value[kfr_type], 0, &type) || type != 0)
    {
        parse_report_add(report, "FractalType %s is not the Mandelbrot set", value[kfr_type]);
        return false;
    }
    if (!kfr_number(value[kfr_power], 2, &power) || power != 2)
    {
        parse_report_add(report, "Power %s is not the Mandelbrot set (power 2)",
                         value[kfr_power]);
        return false;
    }
    // The radius 2 / zoom is worked out at 256 bits and then rounded to 53,
    // so that a zoom written with enough digits (record_kfr.cpp) gives back
    // the radius it was written for exactly.
    mpfr_set_prec(cz, 256);
    mpfr_set_str(cz, value[kfr_zoom], 10, MPFR_RNDN);
    mpfr_ui_div(cz, 2, cz, MPFR_RNDN);
    mpfr_prec_round(cz, 53, MPFR_RNDN);
    if (!parse_center(cx, cy, cz, value[kfr_re], value[kfr_im]))
    {
        parse_report_add(report, "kfr view Re: %.60s Im: %.60s Zoom: %.60s is not usable",
                         value[kfr_re], value[kfr_im], value[kfr_zoom]);
        return false;
    }
    // The imaginary axis points down unless the file says otherwise; the
    // set's mirror symmetry makes the mirrored centre show the same picture.
    double up = 0;
    if (!kfr_number(value[kfr_up], 0, &up) || up == 0)
    {
        mpfr_neg(cy, cy, MPFR_RNDN);
    }
    double rotate, ratio;
    if (!kfr_number(value[kfr_rotate], 0, &rotate) || rotate != 0)
    {
        log_message(LOG_WARN, "kfr: Rotate: %s is not reproduced; the view is drawn unrotated\n",
                    value[kfr_rotate]);
    }
    // 360 is what the format writes for an unstretched view; 1 is read the
    // same way.
    if (!kfr_number(value[kfr_ratio], 360, &ratio) || (ratio != 360 && ratio != 1))
    {
        log_message(LOG_WARN,
                    "kfr: Ratio: %s (a stretched view) is not reproduced; the view is drawn "
                    "with square pixels at its height\n",
                    value[kfr_ratio]);
    }
    return true;
}

bool parse_kfr(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz,
               parse_report *report)
{
    char *text = parse_copy(source, length);
    if (!text)
    {
        return false;
    }
    bool ok = parse_kfr_lines(text, cx, cy, cz, report);
    free(text);
    return ok;
}
