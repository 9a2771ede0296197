// The render method for a view: the precision needed at its centre picks the
// method, and a view whose numbers a method cannot hold goes to one that can
// or is refused with a line naming the value.
#include <string>

#include <gtest/gtest.h>
#include <mpfr.h>

#include "capture.h"
#include "render_options.h"

namespace
{

// Owns a view given as decimal strings. At 4000 bits the values are held almost exactly, and
// shallow views still expect fp32, so the choice must follow from the values and not from the
// precision of the variables.
struct view
{
    mpfr_t x, y, r;
    view(const char *cx, const char *cy, const char *radius)
    {
        // The argument list is variadic and ends at a null of pointer type, hence the cast; a bare
        // 0 would be passed as an int.
        mpfr_inits2(4000, x, y, r, (mpfr_ptr)0);
        mpfr_set_str(x, cx, 10, MPFR_RNDN);
        mpfr_set_str(y, cy, 10, MPFR_RNDN);
        mpfr_set_str(r, radius, 10, MPFR_RNDN);
    }
    ~view()
    {
        mpfr_clears(x, y, r, (mpfr_ptr)0);
    }
};

} // namespace

TEST(RenderMethod, ChosenFromThePrecisionAtTheCentreAndTheRanges)
{
    const enum render_method_t fp32 = render_method_fp32, fp64 = render_method_fp64,
                               fpxx = render_method_fpxx;
    struct
    {
        // Decimal strings, because a centre such as -1e400 does not fit in a double.
        const char *cx, *cy, *r;
        // The size matters twice: the height sets the pixel spacing, and the aspect ratio sets the
        // extent of the wider side. A radius of 1.9e150 passes at 72 x 72, but at 128 x 72 it
        // becomes 1.9e150 * 128 / 72, about 3.38e150, above 2^500, about 3.27e150.
        int width, height;
        bool fp64_available;
        bool ok;
        // Up to 23 bits go to fp32, 24 to 52 to fp64 and 53 or more to fpxx. Halving the radius
        // adds one bit, so from 2^-10 to 2^-39 the need grows from 23 to 52. A large centre adds
        // its own bits: 1000 at 2^-20 needs 33 + 8 = 41.
        enum render_method_t method;
    } cases[] = {
        // at height 1080: 2^-10 needs 23 bits, 2^-11 24, 2^-39 52, 2^-40 53
        {"0", "0", "0.0009765625", 1920, 1080, true, true, fp32},
        {"0", "0", "0.00048828125", 1920, 1080, true, true, fp64},
        {"0", "0", "1.818989403545856475830078125e-12", 1920, 1080, true, true, fp64},
        {"0", "0", "9.094947017729282379150390625e-13", 1920, 1080, true, true, fpxx},
        // a centre within 4 of 0 adds nothing; 1000 (2^9 to 2^10) adds 8 bits
        {"-3.5", "0", "0.0009765625", 1920, 1080, true, true, fp32},
        {"1000", "0", "0.0009765625", 1920, 1080, true, true, fp64},
        {"0", "1000", "9.5367431640625e-07", 1920, 1080, true, true, fp64}, // 2^-20: 41 bits
        {"0", "1000", "4.656612873077392578125e-10", 1920, 1080, true, true, fp64}, // 2^-31: 52
        {"0", "1000", "2.3283064365386962890625e-10", 1920, 1080, true, true, fpxx}, // 2^-32: 53
        // huge centres need perturbation, which holds any centre
        {"1e30", "0", "1", 128, 72, true, true, fpxx},
        {"1e300", "0", "1", 128, 72, true, true, fpxx},
        {"0", "-1e400", "1e-10", 128, 72, true, true, fpxx},
        // huge radii: single precision overflows beyond 2^60, double beyond 2^500
        {"0", "0", "1e17", 72, 72, true, true, fp32},
        {"0", "0", "1e39", 128, 72, true, true, fp64},
        {"1e39", "0", "1e30", 128, 72, true, true, fp64},
        {"0", "0", "1.9e150", 72, 72, true, true, fp64},
        {"0", "0", "1.9e150", 128, 72, true, false, fp64}, // wider side beyond 2^500
        {"0", "0", "1e300", 128, 72, true, false, fp64},
        {"1e300", "0", "1e300", 128, 72, true, false, fp64},
        // without double precision: single precision at any depth within its range
        {"-0.75", "0.1", "1e-12", 128, 72, false, true, fp32},
        {"0", "0", "1e17", 72, 72, false, true, fp32},
        {"0", "0", "2e18", 72, 72, false, false, fp32},
        {"1e30", "0", "1", 128, 72, false, false, fp32},
        {"0", "0", "1e-50", 128, 72, false, false, fp32},
    };
    for (auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.cx << " " << c.cy << " " << c.r << " " << c.width
                                        << "x" << c.height << (c.fp64_available ? "" : " no FP64"));
        view v(c.cx, c.cy, c.r);
        // Starts from a value that is no method, so a call that forgets to store its choice cannot
        // match by chance.
        enum render_method_t method = (enum render_method_t)-1;
        bool ok = render_method_for_view(&method, v.x, v.y, v.r, c.width, c.height,
                                         c.fp64_available);
        EXPECT_EQ(c.ok, ok);
        // A refusal with double precision available leaves the method unchecked. Without it, fp32
        // is expected even when the view is refused.
        if (c.ok || !c.fp64_available)
        {
            EXPECT_EQ(c.method, method);
        }
    }
}

TEST(RenderMethod, RefusalNamesTheValue)
{
    struct
    {
        const char *cx, *cy, *r;
        bool fp64_available;
        // The message depends on what fails: a radius too large, a centre too far out or a radius
        // too small. A centre is reported with both coordinates, although only one of them is out
        // of range.
        const char *line;
    } cases[] = {
        {"0", "0", "1e300", true,
         "FATAL\tview radius 1.0000000000000001e+300 is too large for every render method (at "
         "most 2^500 across the wider side)\n"},
        {"0", "0", "2e18", false,
         "FATAL\tview radius 2.0000000000000000e+18 is too large for single precision, the only "
         "render method without double precision\n"},
        {"1e30", "-2", "1", false,
         "FATAL\tview centre 1.0000000000000000e+30 + -2.0000000000000000e+00 i is too far out "
         "for single precision, the only render method without double precision\n"},
        {"0", "0", "1e-50", false,
         "FATAL\tview radius 1.0000000000000000e-50 is too small for single precision, the only "
         "render method without double precision\n"},
    };
    for (auto &c : cases)
    {
        mpfr_t x, y, r;
        // 53 bits keep the printed numbers to 17 digits. That is also why 1e300 appears as
        // 1.0000000000000001e+300, the nearest value at this precision.
        mpfr_inits2(53, x, y, r, (mpfr_ptr)0);
        mpfr_set_str(x, c.cx, 10, MPFR_RNDN);
        mpfr_set_str(y, c.cy, 10, MPFR_RNDN);
        mpfr_set_str(r, c.r, 10, MPFR_RNDN);
        enum render_method_t method;
        // Confirms the refusal first; the log call then gets the same view, size and availability,
        // so that its message explains this very decision.
        EXPECT_FALSE(render_method_for_view(&method, x, y, r, 128, 72, c.fp64_available));
        std::string log = capture_log(LOG_WARN, [&] {
            render_log_view_out_of_range(LOG_FATAL, x, y, r, 128, 72, c.fp64_available);
        });
        EXPECT_EQ(c.line, log);
        mpfr_clears(x, y, r, (mpfr_ptr)0);
    }
}

TEST(RenderMethod, SetLocationLeavesTheRecordAloneOnRefusal)
{
    struct render_options o;
    render_options_init(&o);
    // The size has to be in place before the location is set, since the range check uses it.
    o.width = 128;
    o.height = 72;
    view ok("1e30", "0", "1");
    ASSERT_TRUE(render_options_set_location(&o, ok.x, ok.y, ok.r));
    EXPECT_EQ(render_method_fpxx, o.method);
    // The record takes over the precision of the given centre; keeping a smaller one would round a
    // deep coordinate.
    EXPECT_EQ(4000, mpfr_get_prec(o.centerx));
    view huge("0", "0", "1e300");
    EXPECT_FALSE(render_options_set_location(&o, huge.x, huge.y, huge.r));
    // The radius is still 1 from the accepted view, and the method is unchanged too, so a refused
    // view must be rejected before anything is stored.
    EXPECT_EQ(0, mpfr_cmp_ui(o.radius, 1));
    EXPECT_EQ(render_method_fpxx, o.method);
    render_options_end(&o);
}
