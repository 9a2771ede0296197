// Runs a parameter-file reader on a fixture and compares the view it returns
// with the fixture's decimal strings, exactly at the expected precisions.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>
#include <mpfr.h>

#include "capture.h"
#include "parse_fixtures.h"

typedef bool (*parse_reader_t)(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);

inline std::string mpfr_text(const mpfr_t x)
{
    char *s = NULL;
    mpfr_asprintf(&s, "%Re (%ld bits)", x, (long)mpfr_get_prec(x));
    std::string r(s ? s : "");
    mpfr_free_str(s);
    return r;
}

// True when x has precision `prec` and lies within `ulps` units in the last
// place of the decimal `expected` rounded to that precision.
inline ::testing::AssertionResult mpfr_matches(const mpfr_t x, const char *expected, long prec,
                                               int ulps = 0)
{
    mpfr_t lo, hi;
    mpfr_init2(lo, prec);
    mpfr_init2(hi, prec);
    mpfr_set_str(lo, expected, 10, MPFR_RNDN);
    mpfr_set(hi, lo, MPFR_RNDN);
    for (int k = 0; k < ulps; ++k)
    {
        mpfr_nextbelow(lo);
        mpfr_nextabove(hi);
    }
    bool ok = mpfr_get_prec(x) == prec && mpfr_cmp(lo, x) <= 0 && mpfr_cmp(x, hi) <= 0;
    mpfr_clear(lo);
    mpfr_clear(hi);
    if (ok)
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << mpfr_text(x) << " is not " << expected << " at " << prec << " bits";
}

// Runs the reader on an exact-size heap copy of the input (no terminating
// zero), so that a sanitizer build catches any read past `length`.
inline bool run_reader(parse_reader_t reader, const std::string &input, mpfr_t cx, mpfr_t cy,
                       mpfr_t cz)
{
    size_t n = input.size();
    char *buffer = (char *)malloc(n ? n : 1);
    memcpy(buffer, input.data(), n);
    bool ok = reader(buffer, (int)n, cx, cy, cz);
    EXPECT_EQ(0, memcmp(buffer, input.data(), n)) << "the reader changed its source";
    free(buffer);
    return ok;
}

inline void expect_view(parse_reader_t reader, const parse_fixtures::view_case &c)
{
    SCOPED_TRACE(c.name);
    mpfr_t cx, cy, cz;
    mpfr_init2(cx, 53);
    mpfr_init2(cy, 53);
    mpfr_init2(cz, 53);
    bool ok = false;
    // Readers warn about what they do not reproduce; those lines have their
    // own tests.
    capture_log(LOG_NOTICE, [&] { ok = run_reader(reader, c.input, cx, cy, cz); });
    EXPECT_EQ(c.accepted, ok);
    if (ok && c.accepted)
    {
        EXPECT_TRUE(mpfr_matches(cx, c.cx, c.prec)) << "centre x";
        EXPECT_TRUE(mpfr_matches(cy, c.cy, c.prec)) << "centre y";
        EXPECT_TRUE(mpfr_matches(cz, c.cz, 53, c.cz_ulps)) << "radius";
    }
    mpfr_clear(cx);
    mpfr_clear(cy);
    mpfr_clear(cz);
}
