// The pass control: one result line per finished image, restarts only for
// changes of the image itself, time limits, and perturbation passes.
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../unit/capture.h"
#include "allocation.h"
#include "gl_context.h"
#include "poll.h"
#include "ref_set.h"
#include "render.h"
#include "shader.h"
#include "utility.h"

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
        poll = poll_new(&gl_test_context, false, &o, 0.1, 1.0, NULL, NULL);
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

    // Runs the first pass to its end without the pass control and clears its
    // glitch marks, so that a test can plant the outcome the pass control
    // then judges.
    void run_first_pass()
    {
        render_update_options(&s, &o);
        while (s.idle.f)
        {
            s.idle.f(&s);
        }
        std::vector<float> texels((size_t)o.width * o.height * 4);
        glActiveTexture(GL_TEXTURE1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
        for (size_t k = 3; k < texels.size(); k += 4)
        {
            texels[k] = 0;
        }
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, o.width, o.height, GL_RGBA, GL_FLOAT,
                        texels.data());
        ASSERT_EQ(GL_NO_ERROR, glGetError());
    }

    // Overwrites the result of pixel (i, j) (row 0 at the top): iteration
    // count, distance estimate, angle and glitch count.
    void set_result(int i, int j, float iters, float error)
    {
        float texel[4] = {iters, 1.0f, 0.0f, error};
        glActiveTexture(GL_TEXTURE1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, i, o.height - 1 - j, 1, 1, GL_RGBA, GL_FLOAT, texel);
        ASSERT_EQ(GL_NO_ERROR, glGetError());
    }

    // The centre of pixel (i, j), as the reference finder places references.
    void add_reference_at(int i, int j)
    {
        mpfr_t x, y;
        mpfr_inits2(53, x, y, (mpfr_ptr)0);
        pixel_coordinate(x, y, o.width, o.height, o.centerx, o.centery, o.radius, i + 0.5, j + 0.5);
        ref_set_insert(s.refs, x, y);
        mpfr_clears(x, y, (mpfr_ptr)0);
    }

    void TearDown() override
    {
        render_last_pass = 1000;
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

// The endings of a perturbation image other than a clean first pass. Each one
// starts from a first pass whose glitch marks are cleared and then plants the
// situation in the result texture.

TEST_F(pass_fixture, NoReferenceLeftEndsTheImageGlitched)
{
    open("0", "1", "1e-30");
    o.max_glitch = 0;
    run_first_pass();
    ASSERT_TRUE(s.refs && s.refs->head);
    // One glitched pixel whose centre has already served as a reference.
    set_result(5, 7, 5.5f, 1.0f);
    add_reference_at(5, 7);
    std::string log, out;
    EXPECT_EQ(render_complete, run(&log, &out));
    EXPECT_EQ(1, count_of(log, "INFO\tfailed to find reference, after passes: 1\n")) << log;
    EXPECT_EQ(0, count_of(log, "INFO\tpass: 2\n"));
    ASSERT_EQ(1, count_of(out, "\n"));
    // 1 of 2304 pixels is above the 0.02 % that an ok image allows
    EXPECT_EQ(0u, out.find(",glitch,fpxx,")) << out;
    EXPECT_EQ(",0.043403,1\n", out.substr(out.rfind(",0."))) << out;
}

TEST_F(pass_fixture, TrackerAcrossPassesEndsTheImage)
{
    open("0", "1", "1e-30");
    o.max_glitch = 0;
    run_first_pass();
    // A glitched pixel that did not escape: the finder places a reference in
    // it, but the next pass recomputes only escaped pixels and seeds none, so
    // the tracker across passes ends the image after that pass.
    set_result(5, 7, 0.0f, 1.0f);
    std::string log, out;
    EXPECT_EQ(render_complete, run(&log, &out));
    EXPECT_EQ(1, count_of(log, "INFO\tpass: 2\n")) << log;
    EXPECT_EQ(0, count_of(log, "INFO\tpass: 3\n"));
    EXPECT_TRUE(s.all_done);
    EXPECT_EQ(1, count_of(log, "INFO\tfailed to find reference, after passes: 2\n")) << log;
    ASSERT_EQ(1, count_of(out, "\n")) << out;
    EXPECT_EQ(0u, out.find(",glitch,fpxx,")) << out;
    EXPECT_EQ(",2\n", out.substr(out.size() - 3)) << out;
    // A second call shows the finished image again without a new line.
    EXPECT_EQ(render_complete, run(&log, &out));
    EXPECT_EQ("", out);
}

TEST_F(pass_fixture, TimeLimitInALaterPass)
{
    open("0", "1", "1e-30");
    o.max_glitch = 0;
    run_first_pass();
    set_result(5, 7, 5.5f, 1.0f); // glitched and escaped: a second pass follows
    poll_set_timeout(poll, 0);    // and runs out of time at its first step
    std::string log, out;
    EXPECT_EQ(render_complete, run(&log, &out));
    EXPECT_EQ(1, count_of(log, "INFO\tpass: 2\n")) << log;
    EXPECT_EQ(1, count_of(log, "INFO\ttimeout\n")) << log;
    ASSERT_EQ(1, count_of(out, "\n")) << out;
    EXPECT_EQ(0u, out.find(",timeout,fpxx,")) << out;
    EXPECT_EQ(",2\n", out.substr(out.size() - 3)) << out;
}

TEST_F(pass_fixture, LastPassEndsTheImageWhateverItsGlitches)
{
    render_last_pass = 1; // instead of 1000
    open("0", "1", "1e-30");
    o.max_glitch = 0;
    run_first_pass();
    set_result(5, 7, 5.5f, 1.0f);
    std::string log, out;
    EXPECT_EQ(render_complete, run(&log, &out));
    EXPECT_EQ(1, count_of(log, "INFO\tpass: 2\n")) << log;
    // the pass index itself, as in the result line
    EXPECT_EQ(1, count_of(log, "INFO\ttoo many passes: 1\n")) << log;
    EXPECT_EQ(1, count_of(log, "glitched pixels:")) << "a search after the first pass only";
    ASSERT_EQ(1, count_of(out, "\n")) << out;
    EXPECT_EQ(0u, out.find(",ok,fpxx,")) << out; // the second pass fixed the pixel
    EXPECT_EQ(",1\n", out.substr(out.size() - 3)) << out;
}

namespace
{

// Builds `program` broken while the image of the fixture's view is rendered,
// twice (a restart in between); then builds it again working.
void expect_broken_program(pass_fixture *f, const char *program, const char *method)
{
    shader_break = program;
    int failures = shader_failures;
    for (int k = 0; k < 2; ++k)
    {
        SCOPED_TRACE("image " + std::to_string(k + 1));
        std::string log, out;
        EXPECT_EQ(render_complete, f->run(&log, &out));
        // the program's name, the link failure and the driver's own words
        std::string failed = "ERROR\t" + std::string(program) + ": OpenGL shader program link failed\n";
        std::string said = "ERROR\t" + std::string(program) + ": shader compile log\n";
        EXPECT_EQ(1, count_of(log, failed)) << log;
        size_t at = log.find(said);
        ASSERT_NE(std::string::npos, at) << log;
        // then the driver's text, which no log line prefix starts
        std::string next = log.substr(at + said.size(), log.find('\n', at + said.size()) - at - said.size());
        EXPECT_NE("", next) << log;
        for (const char *prefix : log_prefix)
        {
            EXPECT_NE(0u, next.find(prefix)) << next;
        }
        EXPECT_EQ(",error,,,,,,\n", out);
        EXPECT_TRUE(f->s.broken);
        mpfr_nextabove(f->o.centerx);
    }
    EXPECT_EQ(failures + 2, shader_failures);
    shader_break = NULL;
    std::string log, out;
    EXPECT_EQ(render_complete, f->run(&log, &out));
    EXPECT_EQ(0u, out.find(std::string(",ok,") + method + ",")) << out;
    EXPECT_FALSE(f->s.broken);
    EXPECT_EQ(failures + 2, shader_failures);
    while (glGetError() != GL_NO_ERROR)
    {
    }
}

} // namespace

// A program that does not build is an error naming it, with the driver's log;
// the image that needs it ends at once with the verdict error instead of
// counting every pixel interior, and so does the next one, until it builds.
TEST_F(pass_fixture, Core33BrokenIterationProgramIsAnError)
{
    open("-0.75", "0", "1.5");
    expect_broken_program(this, "fp32_step", "fp32");
}

TEST_F(pass_fixture, Core33BrokenColouringProgramIsAnError)
{
    open("-0.75", "0", "1.5");
    // images without glitches are coloured without the masking
    expect_broken_program(this, "fp32_colour_plain", "fp32");
}

TEST_F(pass_fixture, BrokenPerturbationProgramIsAnError)
{
    open("0", "1", "1e-30");
    ASSERT_EQ(render_method_fpxx, o.method);
    expect_broken_program(this, o.rebase ? "fpxx_bla" : "fpxx_step", "fpxx");
}

namespace
{

// With a reference orbit that may not grow past `limit` bytes (standing in
// for the memory running out), the image ends at the failed growth with an
// ERROR naming the bytes and the verdict error; with the memory there, the
// next image renders.
void expect_orbit_growth_failure(pass_fixture *f, int64_t limit)
{
    allocation_orbit_limit = limit;
    std::string log, out;
    EXPECT_EQ(render_complete, f->run(&log, &out));
    allocation_orbit_limit = 0;
    EXPECT_EQ(1, count_of(log, "ERROR\tcouldn't allocate ")) << log;
    EXPECT_EQ(1, count_of(log, " for the reference orbit")) << log;
    EXPECT_EQ(1, count_of(log, "the image cannot be finished\n")) << log;
    EXPECT_EQ(",error,,,,,,\n", out);
    EXPECT_TRUE(f->s.broken);
    // a quick view for the image that renders
    mpfr_t x, y, r;
    mpfr_inits2(120, x, y, r, (mpfr_ptr)0);
    mpfr_set_d(x, 0, MPFR_RNDN);
    mpfr_set_d(y, 1, MPFR_RNDN);
    mpfr_set_d(r, 1e-30, MPFR_RNDN);
    ASSERT_TRUE(render_options_set_location(&f->o, x, y, r));
    mpfr_nextabove(f->o.centerx); // a view of its own also after 0 + i
    mpfr_clears(x, y, r, (mpfr_ptr)0);
    EXPECT_EQ(render_complete, f->run(&log, &out));
    EXPECT_EQ(0u, out.find(",ok,fpxx,")) << out;
    EXPECT_FALSE(f->s.broken);
}

} // namespace

// A period-5796 minibrot: the rebasing orbit outgrows its first 4096 values
// (40 bytes each on the host).
TEST_F(pass_fixture, OrbitThatCannotGrowEndsTheImageInError)
{
    open("-1.759817130804847916624063153713826443789721384653219471392",
         "0.01259331079974965731708170654906450725939286720659579155972", "1.041e-35");
    ASSERT_TRUE(o.rebase);
    expect_orbit_growth_failure(this, 200000);
}

// Without rebasing the orbit's first room is for 16384 iterations.
TEST_F(pass_fixture, OrbitThatCannotGrowEndsTheImageInErrorWithoutRebasing)
{
    open("0", "1", "1e-30");
    o.rebase = false;
    expect_orbit_growth_failure(this, 100000);
}

// The window's draws (short, their turns set back at each new chunk) and a
// batch run's (long) take the points through different turns: the images are
// the same bit for bit, on a deep minibrot whose interior keeps points live
// through many chunks of the rebasing loop.
TEST_F(pass_fixture, WindowDrawsMakeTheBatchImage)
{
    const char *cx = "-9.172562811737765847462893788308555859543793428209609152123376397889343"
                     "035156450819974695341638473020982574584680581906827175535957448417256212"
                     "774126954805541351476514651282645661337237620244485008534981239766115268"
                     "123332010669088723824708948924642506760540299605813036385073305149500897"
                     "496667177311851431703721003601183247842051681729108979889752916903848035"
                     "966994098803431540816829336080591192101629027694608310372888167932766727"
                     "639e-203";
    const char *cy = "1.0000000000000000000000000000000000000000000000000000000000000000000000"
                     "000000000000000000000000000000000000000000000000000000000000000000000000"
                     "000000000000000000000000000000000000000000000000000000000002744358044279"
                     "093770769794195779793458106223831770068770188425676058653593331653026309"
                     "372749680591445540966355310802216388775614582761196675026102608930643601"
                     "218529438435312745232797169461788888896733862264980124595446901788935213"
                     "69e+00";
    std::vector<float> images[2];
    for (int window = 0; window < 2; ++window)
    {
        if (window)
        {
            TearDown();
        }
        open(cx, cy, "3.79e-403");
        ASSERT_EQ(render_method_fpxx, o.method);
        ASSERT_TRUE(o.rebase);
        s.short_draws = window == 1;
        std::string log, out;
        ASSERT_EQ(render_complete, run(&log, &out));
        EXPECT_GE(count_of(log, "DEBUG\tchunk: "), 4) << log;
        EXPECT_EQ(0u, out.find(",ok,fpxx,")) << out;
        images[window].resize((size_t)o.width * o.height * 4);
        glActiveTexture(GL_TEXTURE1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, images[window].data());
        ASSERT_EQ(GL_NO_ERROR, glGetError());
    }
    int differ = 0, interior = 0;
    for (size_t q = 0; q < images[0].size(); q += 4)
    {
        differ += memcmp(&images[0][q], &images[1][q], 4 * sizeof(float)) != 0;
        interior += images[0][q] <= 0;
    }
    EXPECT_EQ(0, differ) << "of " << images[0].size() / 4 << " pixels";
    EXPECT_GT(interior, 0);
}
