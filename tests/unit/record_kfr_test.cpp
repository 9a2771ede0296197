// The kfr writer: the text it writes loads back through the program's own
// parameter reader as exactly the view written, at every depth.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "parse.h"
#include "record_kfr.h"
#include "utility.h"

TEST(RecordKfr, LoadsBackAsTheSameViewToTheLastDigit)
{
    struct
    {
        const char *x, *y, *r;
    } views[] = {
        {"-0.75", "0.1", "1.5"},
        // 2 / (2 / r) in 53 bits is not r for this radius
        {"-1.75", "0.01", "1.5000000000000005e-12"},
        {"-1.9407998065294847522320910377663377580429", "0", "3.9665110536094865e-03"},
        {"-0.74364388703715870475219150611477977821526", "0.13182590420531197049313205638514067897295",
         "3.5784360929371537e-32"},
        {"0.25000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000001",
         "-1e-120", "7.0e-130"},
        {"-1.99999999913827011875827476290869498831680913", "0.0000000000000000000000000000003",
         "1.6180339887498949e-300"},
    };
    for (auto &v : views)
    {
        SCOPED_TRACE(v.x);
        mpfr_t r;
        mpfr_init2(r, 53);
        mpfr_set_str(r, v.r, 10, MPFR_RNDN);
        // the centre at the precision the interactive view gives it
        mpfr_t x, y;
        mpfr_prec_t p = 53;
        mpfr_inits2(2000, x, y, (mpfr_ptr)0);
        mpfr_set_str(x, v.x, 10, MPFR_RNDN);
        mpfr_set_str(y, v.y, 10, MPFR_RNDN);
        p = max(53, view_bits(x, y, r, 720));
        mpfr_prec_round(x, p, MPFR_RNDN);
        mpfr_prec_round(y, p, MPFR_RNDN);
        char *text = record_kfr_text(x, y, r, 12345);
        ASSERT_TRUE(text);
        EXPECT_NE(nullptr, strstr(text, "\r\nIterations: 12345\r\n")) << text;
        mpfr_t lx, ly, lr;
        mpfr_inits2(53, lx, ly, lr, (mpfr_ptr)0);
        ASSERT_TRUE(parse(text, (int)strlen(text), lx, ly, lr)) << text;
        EXPECT_TRUE(mpfr_equal_p(x, lx)) << text;
        EXPECT_TRUE(mpfr_equal_p(y, ly)) << text;
        EXPECT_TRUE(mpfr_equal_p(r, lr)) << text;
        EXPECT_GE(mpfr_get_prec(lx), p);
        free(text);
        mpfr_clears(x, y, r, lx, ly, lr, (mpfr_ptr)0);
    }
}

TEST(RecordKfr, WritesTheFormatsKeys)
{
    mpfr_t x, y, r;
    mpfr_inits2(53, x, y, r, (mpfr_ptr)0);
    mpfr_set_d(x, -1.75, MPFR_RNDN);
    mpfr_set_d(y, 0.5, MPFR_RNDN);
    mpfr_set_d(r, 0.5, MPFR_RNDN);
    char *text = record_kfr_text(x, y, r, 1000);
    // the imaginary axis of the format points down
    EXPECT_STREQ("Re: -1.75\r\nIm: -0.5\r\nZoom: 4.0E0\r\nIterations: 1000\r\nFractalType: 0\r\n"
                 "Power: 2\r\nRotate: 0\r\nRatio: 360\r\n",
                 text);
    free(text);
    mpfr_clears(x, y, r, (mpfr_ptr)0);
}
