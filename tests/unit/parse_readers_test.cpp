// The ten parameter-file readers against their fixture tables: the view each
// finds (exact values and precisions) and the inputs each declines.
#include <gtest/gtest.h>

#include "parse.h"
#include "parse_check.h"
#include "parse_gif.h"
#include "parse_kfr.h"
#include "parse_mdz.h"
#include "parse_olq.h"
#include "parse_png.h"
#include "parse_ppar.h"
#include "parse_ppm.h"
#include "parse_sft.h"
#include "utility.h"

using namespace parse_fixtures;

namespace {

// Fits parse_gif to the five-argument parse_reader_t by passing null for its additional last
// argument.
bool gif_reader(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    return parse_gif(source, length, cx, cy, cz, NULL);
}

// The same kind of adapter for parse_ppar, which takes two more arguments than the table's
// function type allows.
bool ppar_reader(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    return parse_ppar(source, length, cx, cy, cz, NULL, NULL);
}

// Adapter for parse_kfr; the null stands for its additional last argument.
bool kfr_reader(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    return parse_kfr(source, length, cx, cy, cz, NULL);
}

} // namespace

// Calls the readers directly, without the chain, so a failure here points at one reader and not at
// the order in which they are tried.
TEST(ParseReaders, EachReaderOnItsFixtures)
{
    struct
    {
        const char *reader_name;
        parse_reader_t reader;
        // One reader may have several rows: kfr_reader runs over two separate tables.
        std::vector<view_case> cases;
    } readers[] = {
        {"ppm", parse_ppm, ppm_cases()},
        {"png", parse_png, png_cases()},
        {"gif", gif_reader, gif_cases()},
        {"olq", parse_olq, olq_cases()},
        {"ppar corners", parse_ppar_corners, ppar_corners_cases()},
        {"ppar center", parse_ppar_center, ppar_center_cases()},
        {"ppar entries", ppar_reader, ppar_entry_cases()},
        {"kfr", kfr_reader, kfr_cases()},
        {"kfr as published", kfr_reader, kfr_published_cases()},
        {"sft", parse_sft, sft_cases()},
        {"mdz corners", parse_mdz_corners, mdz_corners_cases()},
        {"mdz center", parse_mdz_center, mdz_center_cases()},
    };
    for (auto &r : readers)
    {
        // Names the reader in failure messages, since the check itself happens in a shared helper.
        SCOPED_TRACE(r.reader_name);
        for (const view_case &c : r.cases)
        {
            expect_view(r.reader, c);
        }
    }
}

// Every fixture is meant for one reader and no other reader takes it, so the
// whole chain gives the same outcome as that reader.
TEST(ParseReaders, ParseGivesEachFixtureItsReadersOutcome)
{
    for (const view_case &c : all_cases())
    {
        expect_view(parse, c);
    }
}

// The inputs hold keys of two formats that describe different views, so the view that comes back
// shows which reader took the text.
TEST(ParseReaders, EarlierReaderWins)
{
    // In the second row the corners give (-0.5, 0) with radius 1.5, where center-mag would give
    // (0, 0) with radius 1. In the mdz row the later aspect counts: width 3 / 1.5 = 2 is the
    // height, so with ymax 1 the centre is at 0 and the radius is 1, at the 80 bits the text asks
    // for. In the last row a radius of 0 makes the olq reader decline, and the kfr keys give
    // radius 2 / 1E10 = 2e-10 with the sign of Im turned.
    const view_case cases[] = {
        accept("olq before kfr", "Re: 0.25\nIm: 0.5\nZoom: 4\n-0.5 +\n0.6 i\n0.001 @\n", "-0.5",
               "0.6", "0.001", 53),
        accept("corners before center-mag", "center-mag=0/0/1\ncorners=-2/1/-1.5/1.5\n", "-0.5",
               "0", "1.5", 53),
        accept("mdz corners before centre",
               "size 30\naspect 1\ncx 5\ncy 6\nprecision 80\naspect 1.5\nxmin -2\nxmax 1\n"
               "ymax 1\n",
               "-0.5", "0", "1", 80),
        accept("kfr before sft", "r=1\ni=1\ns=1\nRe: -1.75\nIm: 0.01\nZoom: 1E10\n", "-1.75",
               "-0.01", "2e-10", 53),
        accept("declined olq falls through to kfr",
               "-0.5 +\n0.6 i\n0 @\nRe: -1.75\nIm: 0.01\nZoom: 1E10\n", "-1.75", "-0.01", "2e-10",
               53),
    };
    for (const view_case &c : cases)
    {
        expect_view(parse, c);
    }
}

TEST(ParseReaders, DeclinesWhatNoReaderKnows)
{
    // The explicit length 33 keeps the bytes behind the embedded zero; built from the plain
    // literal, the string would end after "x". Key names are matched with their case, hence the
    // last row.
    const view_case cases[] = {
        decline("empty", ""),
        decline("zero bytes", std::string(100, 0)),
        decline("prose", "This is a text file.\nIt describes no view at all.\n"),
        decline("keys after a zero byte", std::string("x\0Re: -1.75\nIm: 0.01\nZoom: 1E10\n", 33)),
        decline("keys in the wrong case", "re: -1.75\nim: 0.01\nzoom: 1E10\n"),
    };
    for (const view_case &c : cases)
    {
        expect_view(parse, c);
    }
}

// Views printed the way the program writes them (the PPM comment line and the
// logged view) come back exactly, at the precision their radius needs.
TEST(ParseReaders, PrintedViewsReadBackExactly)
{
    struct
    {
        const char *cx, *cy, *radius;
    } views[] = {
        {"-0.75", "0", "2"},
        {"-1.7490967641069177469226", "1.0000000000000000001e-5", "1e-20"},
        {"-1.74909676410691774692266539148628720359563484837483939492823", "0.000123456789",
         "3.3e-100"},
    };
    // Both formats take centre x, centre y and radius in the same order, so one print call serves
    // them.
    const char *formats[] = {"P6\n# orbitlantern %Re + %Re i @ %Re\n2 1\n255\n",
                             "%Re +\n%Re i\n%Re @\n"};
    for (auto &v : views)
    {
        mpfr_t cx, cy, cz;
        mpfr_init2(cz, 53);
        mpfr_set_str(cz, v.radius, 10, MPFR_RNDN);
        // The radius has to be set first, because its value decides the precision p that the
        // centre is created with.
        mpfr_prec_t p = precision_for_radius(cz);
        mpfr_init2(cx, p);
        mpfr_init2(cy, p);
        mpfr_set_str(cx, v.cx, 10, MPFR_RNDN);
        mpfr_set_str(cy, v.cy, 10, MPFR_RNDN);
        for (const char *format : formats)
        {
            char *text = NULL;
            // mpfr_asprintf returns the number of characters, or a negative value on failure, in
            // which case there is no text to read.
            ASSERT_LT(0, mpfr_asprintf(&text, format, cx, cy, cz));
            // These start at 53 bits on purpose: if p is larger, the reader itself must raise the
            // precision of the centre.
            mpfr_t rx, ry, rz;
            mpfr_init2(rx, 53);
            mpfr_init2(ry, 53);
            mpfr_init2(rz, 53);
            EXPECT_TRUE(run_reader(parse, text, rx, ry, rz)) << text;
            EXPECT_EQ(p, mpfr_get_prec(rx)) << text;
            // An exact comparison without tolerance is right here, as %Re prints enough digits to
            // restore a number at its own precision.
            EXPECT_TRUE(mpfr_equal_p(cx, rx) && mpfr_equal_p(cy, ry) && mpfr_equal_p(cz, rz))
                << text << "read as " << mpfr_text(rx) << ", " << mpfr_text(ry) << ", "
                << mpfr_text(rz);
            mpfr_free_str(text);
            mpfr_clear(rx);
            mpfr_clear(ry);
            mpfr_clear(rz);
        }
        mpfr_clear(cx);
        mpfr_clear(cy);
        mpfr_clear(cz);
    }
}
