// libFuzzer entry point: feeds arbitrary bytes to the parameter-file parser and
// stops on any view it accepts that is not usable.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <mpfr.h>

#include "logging.h"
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
    if (parse((const char *)data, (int)size, cx, cy, cz))
    {
        // An accepted view must be renderable: finite centre, valid radius at
        // 53 bits, a centre precision within bounds.
        mpfr_prec_t p = mpfr_get_prec(cx);
        if (!mpfr_number_p(cx) || !mpfr_number_p(cy) || !radius_is_valid(cz) ||
            mpfr_get_prec(cz) != 53 || mpfr_get_prec(cy) != p || p < 53 || p > parse_max_precision)
        {
            abort();
        }
    }
    mpfr_clear(cx);
    mpfr_clear(cy);
    mpfr_clear(cz);
    mpfr_free_cache();
    return 0;
}
