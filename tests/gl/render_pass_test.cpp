// The pass control: one result line per finished image, restarts only for
// changes of the image itself, time limits, and perturbation passes.
#include <math.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "../unit/capture.h"
#include "gl_context.h"
#include "poll.h"
#include "render.h"
#include "shader.h"

namespace
{

int count_of(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
    {
        n += 1;
    }
    return n;
}

struct pass_fixture : testing::Test
{
    struct render s;
    struct render_options o;
    struct poll *poll = NULL;

    void open(const char *cx, const char *cy, const char *r)
    {
        DE = true;
        memset(&s, 0, sizeof(s));
        render_begin(&s);
        render_options_init(&o);
        o.calculate_de = o.show_de = true;
        o.series_approx = true;
        o.max_glitch = 0.02;
        o.sharpness = 0.01;
        o.width = o.win_width = 64;
        o.height = o.win_height = 36;
        mpfr_t x, y, radius;
        mpfr_init2(radius, 53);
        mpfr_set_str(radius, r, 10, MPFR_RNDN);
        mpfr_inits2(precision_bits(radius), x, y, (mpfr_ptr)0);
        mpfr_set_str(x, cx, 10, MPFR_RNDN);
        mpfr_set_str(y, cy, 10, MPFR_RNDN);
        render_options_set_location(&o, x, y, radius);
        mpfr_clears(x, y, radius, (mpfr_ptr)0);
        glfwSetWindowShouldClose(gl_test_window, GL_FALSE);
        poll = poll_new(gl_test_window, false, &o, 0.1, 1.0, NULL, NULL);
    }

    static mpfr_prec_t precision_bits(const mpfr_t r)
    {
        mpfr_t l;
        mpfr_init2(l, 53);
        mpfr_log2(l, r, MPFR_RNDN);
        double d = mpfr_get_d(l, MPFR_RNDN);
        mpfr_clear(l);
        return (mpfr_prec_t)fmax(53, ceil(16 - d));
    }

    // One render_do, returning the log (at DEBUG) and the result lines.
    enum render_result run(std::string *log, std::string *out)
    {
        enum render_result result = render_complete;
        *out = capture_stdout(
            [&] { *log = capture_log(LOG_DEBUG, [&] { result = render_do(&s, &o, poll); }); });
        return result;
    }

    void TearDown() override
    {
        poll_delete(poll);
        if (s.refs)
        {
            ref_set_delete(s.refs);
            s.refs = NULL;
        }
        render_end(&s);
        render_options_end(&o);
    }
};

} // namespace

TEST_F(pass_fixture, Core33Fp32PassOneResultLineAndRestartRules)
{
    open("-0.75", "0", "1.5");
    ASSERT_EQ(render_method_fp32, o.method);
    std::string log, out;
    EXPECT_EQ(render_complete, run(&log, &out));
    EXPECT_EQ(1, count_of(log, "DEBUG\trender_start()\n"));
    EXPECT_EQ(1, count_of(out, "\n"));
    EXPECT_EQ(0u, out.find(",ok,fp32,"));
    EXPECT_EQ(",,\n", out.substr(out.size() - 3)); // passes column empty for direct methods

    // Unchanged options: recoloured and shown once more, no new result line.
    EXPECT_EQ(render_complete, run(&log, &out));
    EXPECT_EQ(0, count_of(log, "render_start()"));
    EXPECT_EQ("", out);

    // Weight and glitch display only recolour.
    o.weight = 2;
    o.show_glitches = true;
    EXPECT_EQ(render_complete, run(&log, &out));
    EXPECT_EQ(0, count_of(log, "render_start()"));
    EXPECT_EQ("", out);

    // Distance estimates switched on: no restart; switched off: restart.
    o.calculate_de = false;
    EXPECT_EQ(render_complete, run(&log, &out));
    EXPECT_EQ(1, count_of(log, "render_start()"));
    EXPECT_EQ(1, count_of(out, "\n"));
    o.calculate_de = true;
    EXPECT_EQ(render_complete, run(&log, &out));
    EXPECT_EQ(0, count_of(log, "render_start()"));

    // The smallest change of the centre restarts.
    mpfr_nextabove(o.centerx);
    EXPECT_EQ(render_complete, run(&log, &out));
    EXPECT_EQ(1, count_of(log, "render_start()"));
    EXPECT_EQ(1, count_of(out, "\n"));
}

TEST_F(pass_fixture, Core33Fp32PassTimeLimitEndsTheImage)
{
    // Inside the bulb of period 513 nothing escapes, and its cycle is longer
    // than a chunk can compare, so no point is proven interior either: only
    // the time limit ends it.
    open("-0.7499757294735966", "0.0061237218110378", "1e-6");
    o.method = render_method_fp32;
    poll_set_timeout(poll, 0.3);
    std::string log, out;
    EXPECT_EQ(render_complete, run(&log, &out));
    EXPECT_EQ(1, count_of(log, "INFO\ttimeout\n"));
    EXPECT_EQ(0u, out.find(",timeout,fp32,1.000000,0.000000,100.000000,,\n")) << out;
}

TEST_F(pass_fixture, PerturbationPassesAndVerdict)
{
    open("0", "1", "1e-30");
    ASSERT_EQ(render_method_fpxx, o.method);
    std::string log, out;
    EXPECT_EQ(render_complete, run(&log, &out));
    int passes = count_of(log, "INFO\tpass: ");
    EXPECT_GE(passes, 1);
    EXPECT_EQ(1, count_of(log, "INFO\tno more errors in image, took passes: " +
                                   std::to_string(passes) + "\n"))
        << log;
    ASSERT_EQ(1, count_of(out, "\n"));
    EXPECT_EQ(0u, out.find(",ok,fpxx,"));
    EXPECT_EQ("," + std::to_string(passes) + "\n",
              out.substr(out.rfind(','), std::string::npos));
    EXPECT_EQ(passes - 1, s.pass);
}
