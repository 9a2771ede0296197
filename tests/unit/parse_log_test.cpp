// The DEBUG lines the parameter-file readers write while they look at a file.
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "capture.h"
#include "parse.h"
#include "parse_check.h"

using namespace parse_fixtures;

namespace {

// The "%Re" text of a decimal number rounded to `prec` bits.
std::string re(const char *value, long prec)
{
    mpfr_t x;
    mpfr_init2(x, prec);
    mpfr_set_str(x, value, 10, MPFR_RNDN);
    char *s = NULL;
    // %Re without a digit count prints as many digits as the number's precision needs to read back
    // exactly, so the same value gives different text at 53 and at 256 bits. The precision passed
    // in must therefore be that of the variable the reader logs.
    mpfr_asprintf(&s, "%Re", x);
    std::string r(s);
    // The text was allocated by mpfr_asprintf and has to go back through mpfr_free_str; r already
    // holds its own copy.
    mpfr_free_str(s);
    mpfr_clear(x);
    return r;
}

// Runs the whole reader chain on the input, not one chosen reader, and returns the text logged
// meanwhile. Lines from readers tried before the one that takes the input would show up in it too.
std::string parse_log(const std::string &input)
{
    return capture_log(LOG_DEBUG, [&] {
        mpfr_t cx, cy, cz;
        mpfr_init2(cx, 53);
        mpfr_init2(cy, 53);
        mpfr_init2(cz, 53);
        // The outcome and the view are dropped, because the log text alone is compared here.
        run_reader(parse, input, cx, cy, cz);
        mpfr_clear(cx);
        mpfr_clear(cy);
        mpfr_clear(cz);
    });
}

} // namespace

// The complete log must match, so a line that is added, lost or moved fails the row.
TEST(ParseLog, DebugLinesOfEachReader)
{
    // A std::string rather than a literal, so that the + chains below join strings instead of
    // adding pointers.
    const std::string d = "DEBUG\t";
    struct
    {
        const char *name;
        // A std::string can carry zero bytes, which the binary png and gif fixtures need.
        std::string input;
        // Corner bounds and their differences are logged at 256 bits, the resulting view at 53.
        // Corners -2, 1, -1.5, 1.5 give dx = dy = 3, radius 3 / 2 = 1.5 and centre (-0.5, 0); the
        // empty field in -2//1 is skipped. In the flat row dy is 0, so the log ends at the radius,
        // without cy and cx. For center-mag the radius is 1 / 0.5 = 2, and what follows the
        // magnification is reported as extra.
        std::string expected;
    } cases[] = {
        {"ppar corners", "corners=-2//1/-1.5/1.5\n",
         d + "parse_ppar: corners = -2//1/-1.5/1.5\n" + d +
             "parse_ppar: sxmin = -2 ; sxmax = 1 ; symin = -1.5 ; symax = 1.5\n" + d +
             "parse_ppar: xmin = " + re("-2", 256) + "\n" + d + "parse_ppar: xmax = " +
             re("1", 256) + "\n" + d + "parse_ppar: ymin = " + re("-1.5", 256) + "\n" + d +
             "parse_ppar: ymax = " + re("1.5", 256) + "\n" + d +
             "parse_ppar: dx = " + re("3", 256) + "\n" + d + "parse_ppar: dy = " + re("3", 256) +
             "\n" + d + "parse_ppar: radius = cz = " + re("1.5", 53) + "\n" + d +
             "parse_ppar: cy = " + re("0", 53) + "\n" + d + "parse_ppar: cx = " + re("-0.5", 53) +
             "\n"},
        {"ppar corners, flat", "corners=0/1/1/1\n",
         d + "parse_ppar: corners = 0/1/1/1\n" + d +
             "parse_ppar: sxmin = 0 ; sxmax = 1 ; symin = 1 ; symax = 1\n" + d +
             "parse_ppar: xmin = " + re("0", 256) + "\n" + d + "parse_ppar: xmax = " +
             re("1", 256) + "\n" + d + "parse_ppar: ymin = " + re("1", 256) + "\n" + d +
             "parse_ppar: ymax = " + re("1", 256) + "\n" + d + "parse_ppar: dx = " + re("1", 256) +
             "\n" + d + "parse_ppar: dy = " + re("0", 256) + "\n" + d +
             "parse_ppar: radius = cz = " + re("0", 53) + "\n"},
        {"ppar center with extra fields", "center-mag=-0.5/0/0.5/1/90\n",
         d + "parse_ppar1: center-mag = -0.5/0/0.5/1/90\n" + d + "parse_ppar1: sx = -0.5\n" + d +
             "parse_ppar1: sy = 0\n" + d + "parse_ppar1: sz = 0.5/1/90\n" + d +
             "parse_ppar1: warning unsupported extra fields in center-mag: /1/90\n" + d +
             "parse_ppar1: cx = " + re("-0.5", 53) + "\n" + d + "parse_ppar1: cy = " + re("0", 53) +
             "\n" + d + "parse_ppar1: cz = " + re("2", 53) + "\n"},
        {"ppar center with two fields", "center-mag=-0.5/0\n",
         d + "parse_ppar1: center-mag = -0.5/0\n"},
        {"png, title first",
         png_file({png_text("Title", "-0.75 + 0.1 i @ 2"), orbitlantern_software()}),
         d + "parse_png type = 49484452 (want 74455874)\n" + d +
             "parse_png type = 74455874 (want 74455874)\n" + d + "parse_png Title\n" + d +
             "parse_png Title '-0.75 + 0.1 i @ 2'\n" + d +
             "parse_png type = 74455874 (want 74455874)\n" + d + "parse_png Software\n" + d +
             "parse_png Software orbitlantern\n" + d + "parse_png Software orbitlantern + Title\n" +
             d + "parse_png sx '-0.75'\n" + d + "parse_png sy '0.1'\n" + d + "parse_png sz '2'\n"},
        {"png, other software", png_file({png_text("Software", "orbitlantern 2")}),
         d + "parse_png type = 49484452 (want 74455874)\n" + d +
             "parse_png type = 74455874 (want 74455874)\n" + d + "parse_png Software\n" + d +
             "parse_png type = 49454e44 (want 74455874)\n"},
        {"gif, type 1 then type 0",
         gif_file({gif_extension({gif_record(1, 0, 1, 0, 1, 7), gif_record(0, -2, 1, -1.5, 1.5)})}),
         d + "fractint gif GIF\n" + d + "fractint gif fractint001\n" + d +
             "fractint gif Fractal\n" + d + "fractint gif version 7\n" + d +
             "fractint gif type 1\n" + d + "fractint gif Fractal\n" + d +
             "fractint gif version 2004\n" + d + "fractint gif type 0\n" + d +
             "fractint gif coords -2.000000e+00 1.000000e+00 -1.500000e+00 1.500000e+00 "
             "2.500000e-01 -5.000000e-01\n" +
             d +
             "fractint gif xyz -5.00000000000000000000e-01 0.00000000000000000000e+00 "
             "1.500000e+00\n"},
        {"text readers without debug lines", "Re: -1.75\nIm: 0.01\nZoom: 1E10\n", ""},
        {"ppm", ppm("P6\n# orbitlantern -0.75 + 0 i @ 2\n"), ""},
    };
    // The last two rows expect an empty log: a debug line written while those inputs are read
    // would fail them.
    for (auto &c : cases)
    {
        EXPECT_EQ(c.expected, parse_log(c.input)) << c.name;
    }
}
