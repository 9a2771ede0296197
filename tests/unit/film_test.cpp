// The plan of a zoom film: frames at constant exponential speed ending exactly
// on the view, keyframe strips that cover every frame's corners, the
// keyframes and levels each frame samples, and the refusals.
#include <math.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "capture.h"
#include "film.h"
#include "film_assemble.h"
#include "vram.h"

namespace
{

struct plan
{
    struct film f;
    bool ok = false;
    std::string log;
    plan(const char *radius, const char *start, int width, int height, int samples, double fps,
         double halving, int max_size = 16384)
    {
        mpfr_t cx, cy, r, s;
        mpfr_inits2(200, cx, cy, r, s, (mpfr_ptr)0);
        mpfr_set_str(cx, "-0.743291890852430202931624325972510757176", 10, MPFR_RNDN);
        mpfr_set_str(cy, "0.131240552308797604770845906581478143077", 10, MPFR_RNDN);
        mpfr_set_str(r, radius, 10, MPFR_RNDN);
        mpfr_set_str(s, start, 10, MPFR_RNDN);
        log = capture_log(LOG_DEBUG, [&] {
            ok = film_begin(&f, cx, cy, r, s, width, height, samples, fps, halving, max_size);
        });
        mpfr_clears(cx, cy, r, s, (mpfr_ptr)0);
    }
    ~plan()
    {
        film_end(&f);
    }
};

double log2_of(const mpfr_t x)
{
    mpfr_t l;
    mpfr_init2(l, 53);
    mpfr_log2(l, x, MPFR_RNDN);
    double d = mpfr_get_d(l, MPFR_RNDN);
    mpfr_clear(l);
    return d;
}

} // namespace

TEST(FilmPlan, FramesAtConstantSpeedEndExactlyOnTheView)
{
    plan p("1e-30", "2", 640, 360, 1, 30, 1);
    ASSERT_TRUE(p.ok) << p.log;
    const struct film &f = p.f;
    double depth = log2(2 / 1e-30);
    EXPECT_NEAR(depth, f.depth, 1e-12);
    EXPECT_EQ(1 + llround(depth * 30), f.frames);
    mpfr_t r;
    mpfr_init2(r, 53);
    film_frame_radius(&f, 0, r);
    EXPECT_NEAR(1.0, mpfr_get_d(r, MPFR_RNDN) / 2, 1e-12);
    film_frame_radius(&f, f.frames - 1, r);
    EXPECT_TRUE(mpfr_equal_p(r, f.radius)) << "the last frame is the view";
    // constant exponential speed: the same ratio from frame to frame
    double step = depth / (double)(f.frames - 1);
    for (int64_t k : {(int64_t)1, f.frames / 2, f.frames - 1})
    {
        film_frame_radius(&f, k, r);
        double ratio_log2 = log2_of(r) - log2(1e-30);
        EXPECT_NEAR(depth - step * (double)k, ratio_log2, 1e-9) << k;
    }
    mpfr_clear(r);
    // 30 frames a halving: the time of a halving is one second
    EXPECT_NEAR(30, (double)(f.frames - 1) / f.depth, 0.01);
}

TEST(FilmPlan, StripsCoverEveryFrameAndAreSquarePixelled)
{
    struct
    {
        int width, height, samples;
    } sizes[] = {{128, 72, 1}, {640, 360, 1}, {1280, 720, 1}, {1280, 720, 4}, {100, 100, 1}};
    for (auto &z : sizes)
    {
        plan p("1e-12", "3", z.width, z.height, z.samples, 25, 0.5);
        ASSERT_TRUE(p.ok) << p.log;
        const struct film &f = p.f;
        double kappa = hypot((double)z.width / z.height, 1);
        // as fine at a frame's corners as its samples (the angular spacing
        // 2 pi r / W against 2 R / (height sqrt(samples)), r = kappa R)
        double density = z.height * sqrt((double)z.samples);
        EXPECT_GE(f.strip_width, M_PI * density * kappa) << z.width;
        EXPECT_LT(f.strip_width, M_PI * density * kappa + 4) << z.width;
        EXPECT_EQ(0, f.strip_width % 4);
        // square pixels: the radial spacing ln 2 / H against 2 pi / W
        EXPECT_NEAR(2 * M_PI / f.strip_width, log(2.0) / f.strip_height,
                    0.5 * log(2.0) / f.strip_height / f.strip_height);
        EXPECT_GE(f.flat_size, density);
        EXPECT_EQ(f.strips + 1, f.keyframes);
        // the outermost strip holds the first frame's corners
        mpfr_t r;
        mpfr_init2(r, 53);
        film_keyframe_inner_radius(&f, 0, r);
        double corner = 3 * kappa;
        EXPECT_LE(mpfr_get_d(r, MPFR_RNDN), corner);
        EXPECT_GT(2 * mpfr_get_d(r, MPFR_RNDN), corner);
        // the innermost strip starts at the view's radius, the flat keyframe
        // covers the disc inside it
        film_keyframe_inner_radius(&f, f.strips - 1, r);
        EXPECT_TRUE(mpfr_equal_p(r, f.radius));
        film_keyframe_inner_radius(&f, f.keyframes - 1, r);
        EXPECT_TRUE(mpfr_equal_p(r, f.radius));
        EXPECT_FALSE(film_keyframe_is_strip(&f, f.keyframes - 1));
        EXPECT_TRUE(film_keyframe_is_strip(&f, f.strips - 1));
        mpfr_clear(r);
    }
}

TEST(FilmPlan, EachFrameSamplesTheKeyframesAroundItsCornersAtFallingLevels)
{
    plan p("1e-20", "2", 128, 72, 1, 10, 1);
    ASSERT_TRUE(p.ok) << p.log;
    const struct film &f = p.f;
    double kappa = hypot(128.0 / 72, 1);
    int previous_first = 0, previous_level = 1 << 30;
    for (int64_t frame = 0; frame < f.frames; ++frame)
    {
        int first = -1, last = -1;
        film_frame_keyframes(&f, frame, &first, &last);
        double d = film_frame_depth(&f, frame);
        // the first is the strip of the corner radius R kappa
        double corner = d + log2(kappa);
        EXPECT_LE(f.strips - 1 - first, corner) << frame;
        EXPECT_GT(f.strips - first, corner) << frame;
        EXPECT_GE(first, previous_first) << "strips only leave as the film zooms in";
        previous_first = first;
        // the last reaches below an eighth of a pixel, 2^(d - log2(4 height))
        double inner = d - log2(4.0 * 72);
        if (last < f.strips)
        {
            EXPECT_LE(f.strips - 1 - last, inner + 1) << frame;
        }
        else
        {
            EXPECT_EQ(f.keyframes - 1, last);
            EXPECT_LT(d, log2(4.0 * 72));
        }
        // the first two at full detail, each further inward one level coarser
        EXPECT_EQ(0, film_keyframe_level(&f, first, frame));
        for (int k = first + 2; k <= last && k < f.strips; ++k)
        {
            EXPECT_EQ(film_keyframe_level(&f, k - 1, frame) + 1, film_keyframe_level(&f, k, frame))
                << frame << " " << k;
        }
        int level = film_keyframe_level(&f, f.strips - 1, frame);
        EXPECT_LE(level, previous_level);
        previous_level = level;
    }
    // the last frame: the flat keyframe at full detail
    int first = 0, last = 0;
    film_frame_keyframes(&f, f.frames - 1, &first, &last);
    EXPECT_EQ(f.keyframes - 1, last);
    EXPECT_EQ(0, film_keyframe_level(&f, f.keyframes - 1, f.frames - 1));
    EXPECT_EQ(f.strips - 2, first) << "the view's corners lie in the second ring outside it";
}

TEST(FilmPlan, StartAtTheViewIsOneFrame)
{
    plan p("1e-3", "1e-3", 128, 72, 1, 30, 1);
    ASSERT_TRUE(p.ok) << p.log;
    EXPECT_EQ(1, p.f.frames);
    EXPECT_EQ(0.0, film_frame_depth(&p.f, 0));
}

TEST(FilmPlan, RefusesWhatMakesNoFilm)
{
    struct
    {
        const char *radius, *start;
        int width, height;
        double fps, halving;
        int max_size;
        const char *line;
    } cases[] = {
        {"1e-5", "1e-6", 128, 72, 30, 1, 16384,
         "FATAL\t--film-start: radius 1.000000e-06 is smaller than the view's radius "
         "1.000000e-05\n"},
        {"1e-5", "2", 128, 72, 0, 1, 16384,
         "FATAL\tfilm: frames of 128x72 at 0 a second and 1 seconds a halving make no film\n"},
        {"1e-5", "2", 128, 72, 30, -1, 16384,
         "FATAL\tfilm: frames of 128x72 at 30 a second and -1 seconds a halving make no film\n"},
        {"1e-5", "2", 128, 72, NAN, 1, 16384,
         "FATAL\tfilm: frames of 128x72 at nan a second and 1 seconds a halving make no film\n"},
        {"1e-5", "2", 1280, 720, 30, 1, 4096,
         "FATAL\tfilm: keyframes for 1280x720 frames with 1 samples a pixel would be 4616x509, "
         "more than the GPU's limit of 4096 (use a smaller --size)\n"},
    };
    for (auto &c : cases)
    {
        plan p(c.radius, c.start, c.width, c.height, 1, c.fps, c.halving, c.max_size);
        EXPECT_FALSE(p.ok) << c.line;
        EXPECT_EQ(c.line, p.log);
    }
}

TEST(FilmPlan, WholeSetRadiusShowsTheSet)
{
    mpfr_t cx, cy, r;
    mpfr_inits2(53, cx, cy, r, (mpfr_ptr)0);
    struct
    {
        double x, y, aspect;
    } views[] = {{-0.75, 0, 16.0 / 9}, {-0.743, 0.1318, 16.0 / 9}, {-1.77, 0, 1}, {0.25, 0.5, 2}};
    for (auto &v : views)
    {
        mpfr_set_d(cx, v.x, MPFR_RNDN);
        mpfr_set_d(cy, v.y, MPFR_RNDN);
        film_whole_set_radius(r, cx, cy, v.aspect);
        double radius = mpfr_get_d(r, MPFR_RNDN);
        // every extreme of the set inside the frame
        EXPECT_GE(radius, fabs(v.y) + 1.12) << v.x;
        EXPECT_GE(radius * v.aspect, v.x + 2) << v.x;
        EXPECT_GE(radius * v.aspect, 0.25 - v.x) << v.x;
        EXPECT_LE(radius, 1.1 * fmax(fabs(v.y) + 1.1226, fmax(v.x + 2, 0.25 - v.x) / v.aspect));
    }
    mpfr_clears(cx, cy, r, (mpfr_ptr)0);
}

// The assembly holds a few keyframes whatever the film's length: the memory
// it reports is the same for a film a hundred times as long, and a machine
// with less memory than that refuses the film before anything is made.
TEST(FilmPlan, AssemblyMemoryIsThatOfAFewKeyframesAtAnyLength)
{
    plan shallow("1e-3", "2", 1280, 720, 1, 30, 1), deep("1e-300", "2", 1280, 720, 1, 30, 1);
    ASSERT_TRUE(shallow.ok && deep.ok) << shallow.log << deep.log;
    int64_t video[2], host[2];
    film_assemble_bytes(&shallow.f, &video[0], &host[0]);
    film_assemble_bytes(&deep.f, &video[1], &host[1]);
    EXPECT_GT(deep.f.frames, 90 * shallow.f.frames);
    EXPECT_EQ(video[0], video[1]);
    EXPECT_EQ(host[0], host[1]);
    // at least the two full-size strips, the flat keyframe and the frame's
    // two samples a pixel along each axis; at most the keyframe budget and a
    // few keyframes more
    int64_t strip = (int64_t)deep.f.strip_width * deep.f.strip_height * 16;
    EXPECT_GT(video[1], 2 * strip + 1280 * 720 * 4 * 16);
    EXPECT_GT(host[1], 4 * strip);
    EXPECT_LT(host[1], film_assemble_cache_bytes + 3 * strip);

    std::string log = capture_log(LOG_INFO, [&] { EXPECT_TRUE(film_assemble_report(&deep.f)); });
    char lines[200];
    snprintf(lines, sizeof(lines),
             "INFO\tfilm assembly textures: %10lld kB\nINFO\tfilm keyframes read:    %10lld kB "
             "at most\n",
             (long long)(video[1] / 1024), (long long)(host[1] / 1024));
    EXPECT_EQ(lines, log);
    vram_host_limit = video[1] + host[1] - 1;
    log = capture_log(LOG_INFO, [&] { EXPECT_FALSE(film_assemble_report(&deep.f)); });
    vram_host_limit = 0;
    EXPECT_NE(std::string::npos,
              log.find("FATAL\tfilm: the assembly of 1280x720 frames needs " +
                       std::to_string(video[1] + host[1]) + " bytes, more than the " +
                       std::to_string(video[1] + host[1] - 1) +
                       " bytes of video and system memory here (use a smaller --size)\n"))
        << log;
}
