// Splitting reference values into the two 32-bit words the step shader joins
// again: the words must rebuild the nearest double bit for bit.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <gtest/gtest.h>

#include "fpxx_step.h"

namespace {

uint64_t bits_of(double d)
{
    uint64_t b;
    memcpy(&b, &d, sizeof(b));
    return b;
}

// The double whose encoding has `lo` as its low and `hi` as its high word.
double from_words(GLuint lo, GLuint hi)
{
    uint64_t b = ((uint64_t)hi << 32) | lo;
    double d;
    memcpy(&d, &b, sizeof(d));
    return d;
}

struct u2_case
{
    const char *value; // decimal input at 200 bits
    double expected;   // its nearest double
};

const u2_case u2_cases[] = {
    {"0", 0.0},
    {"-0", -0.0},
    {"1", 1.0},
    {"-2.5", -2.5},
    {"0.1", 0.1},
    {"1e-300", 1e-300},
    {"4.9406564584124654e-324", 4.9406564584124654e-324},
    {"1.7976931348623157e308", 1.7976931348623157e308},
    {"3.14159265358979323846264338327950288419716939937510", M_PI},
    {"1e400", INFINITY},
    {"-1e400", -INFINITY},
    {"1e-400", 0.0},
};

TEST(FpxxU2, WordsRebuildTheNearestDouble)
{
    mpfr_t m;
    mpfr_init2(m, 200);
    for (const u2_case &k : u2_cases)
    {
        SCOPED_TRACE(k.value);
        mpfr_set_str(m, k.value, 10, MPFR_RNDN);
        GLuint o[2] = {0xdeadbeef, 0xdeadbeef};
        fpxx_u2(o, m);
        EXPECT_EQ(bits_of(from_words(o[0], o[1])), bits_of(k.expected));
    }
    mpfr_set_nan(m);
    GLuint o[2];
    fpxx_u2(o, m);
    EXPECT_TRUE(isnan(from_words(o[0], o[1])));
    mpfr_clear(m);
}

} // namespace
