// libFuzzer entry point: feeds arbitrary bytes to the parameter-file parser and
// the palette readers, and stops on any view it accepts that is not usable, a
// malformed report, or a loaded palette that is not valid.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mpfr.h>

#include "logging.h"
#include "palette.h"
#include "parse.h"
#include "utility.h"

// The parser's only globals; defined here so the target needs no GL code.
// Every DEBUG line is formatted (into /dev/null) so that the log arguments are
// exercised too.
enum log_level_t log_level = LOG_DEBUG;
FILE *log_target = NULL;
bool log_status_line = false;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    log_target = fopen("/dev/null", "w");
    if (!log_target)
    {
        abort();
    }
    return 0;
}

// An accepted view must be renderable: finite centre, valid radius at 53
// bits, a centre precision within bounds. A report holds only what fits.
static void check(bool accepted, const parse_report *report, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    if (accepted)
    {
        mpfr_prec_t p = mpfr_get_prec(cx);
        if (!mpfr_number_p(cx) || !mpfr_number_p(cy) || !radius_is_valid(cz) ||
            mpfr_get_prec(cz) != 53 || mpfr_get_prec(cy) != p || p < 53 || p > parse_max_precision)
        {
            abort();
        }
    }
    if (report->count < 0 || report->count > parse_report_lines || report->more < 0)
    {
        abort();
    }
    for (int i = 0; i < report->count; ++i)
    {
        if (!memchr(report->line[i], 0, parse_report_width))
        {
            abort();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 24)
    {
        return 0;
    }
    mpfr_t cx, cy, cz;
    mpfr_init2(cx, 53);
    mpfr_init2(cy, 53);
    mpfr_init2(cz, 53);
    // Every reader in turn, then the same bytes read for a named Fractint
    // entry ("a", short enough for the fuzzer to write it).
    const char *entries[2] = {NULL, "a"};
    for (const char *entry : entries)
    {
        parse_report report;
        report.count = 0;
        report.more = 0;
        bool accepted = parse_view((const char *)data, (int)size, entry, &report, cx, cy, cz);
        check(accepted, &report, cx, cy, cz);
    }
    mpfr_clear(cx);
    mpfr_clear(cy);
    mpfr_clear(cz);
    mpfr_free_cache();

    // The palette readers, by content and for a named gradient, and the keys'
    // metadata text: what they load must be a valid ramp that samples finitely.
    static struct palette p;
    static float ramp[4 * 64];
    for (const char *entry : entries)
    {
        struct palette_extras extras;
        if (palette_parse(&p, (const char *)data, (int)size, "fuzz", entry, &extras) ==
            palette_loaded)
        {
            if (!palette_valid(&p) || (extras.has_density && !(extras.density > 0)))
            {
                abort();
            }
            palette_sample(&p, ramp, 64);
            for (float v : ramp)
            {
                if (!(v >= 0 && v <= 1))
                {
                    abort();
                }
            }
        }
    }
    if (palette_keys_parse(&p, (const char *)data, size) && !palette_valid(&p))
    {
        abort();
    }
    return 0;
}
