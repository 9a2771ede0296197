// The perturbation step stage on a real context: the reference orbit chunks
// that reach the texture, what one chunk does to single points, and the result
// texels of escaped points, against an MPFR orbit computed here at twice the
// precision.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "gl_context.h"
#include "logging.h"
#include "direct_helpers.h"
#include "perturb_helpers.h"

namespace {

class PerturbStep : public testing::Test {
  protected:
    int errors_before = 0;
    void SetUp() override
    {
        ASSERT_TRUE(FP64) << "the perturbation method needs a 4.1 context";
        errors_before = opengl_error_printout_count;
    }
    void TearDown() override
    {
        EXPECT_EQ(opengl_error_printout_count, errors_before);
    }
};

const pert_view any_view = {"any", "0", "1", "1e-20"};

uint64_t bits_of(double d)
{
    uint64_t b;
    memcpy(&b, &d, sizeof(b));
    return b;
}

double from_words(GLuint lo, GLuint hi)
{
    uint64_t b = ((uint64_t)hi << 32) | lo;
    double d;
    memcpy(&d, &b, sizeof(d));
    return d;
}

// The reference orbit from Z = P, dZ = 1 (iterate 1), as doubles, `count`
// iterates, computed at `prec` bits.
struct orbit
{
    std::vector<double> zx, zy, dzx, dzy;
};

orbit reference_orbit(const char *px, const char *py, mpfr_prec_t prec, int count)
{
    orbit o;
    mpfr_t cx, cy, x, y, dx, dy, a, b;
    mpfr_inits2(prec, cx, cy, x, y, dx, dy, a, b, (mpfr_ptr)0);
    mpfr_set_str(cx, px, 10, MPFR_RNDN);
    mpfr_set_str(cy, py, 10, MPFR_RNDN);
    mpfr_set(x, cx, MPFR_RNDN);
    mpfr_set(y, cy, MPFR_RNDN);
    mpfr_set_ui(dx, 1, MPFR_RNDN);
    mpfr_set_ui(dy, 0, MPFR_RNDN);
    for (int k = 0; k < count; ++k)
    {
        o.zx.push_back(mpfr_get_d(x, MPFR_RNDN));
        o.zy.push_back(mpfr_get_d(y, MPFR_RNDN));
        o.dzx.push_back(mpfr_get_d(dx, MPFR_RNDN));
        o.dzy.push_back(mpfr_get_d(dy, MPFR_RNDN));
        // dZ <- 2 Z dZ + 1 (written as (2Z)(dZ) to differ from the engine)
        mpfr_mul_2ui(a, x, 1, MPFR_RNDN);
        mpfr_mul_2ui(b, y, 1, MPFR_RNDN);
        mpfr_t nx, ny, t;
        mpfr_inits2(prec, nx, ny, t, (mpfr_ptr)0);
        mpfr_mul(nx, a, dx, MPFR_RNDN);
        mpfr_mul(t, b, dy, MPFR_RNDN);
        mpfr_sub(nx, nx, t, MPFR_RNDN);
        mpfr_add_ui(nx, nx, 1, MPFR_RNDN);
        mpfr_mul(ny, a, dy, MPFR_RNDN);
        mpfr_mul(t, b, dx, MPFR_RNDN);
        mpfr_add(ny, ny, t, MPFR_RNDN);
        mpfr_set(dx, nx, MPFR_RNDN);
        mpfr_set(dy, ny, MPFR_RNDN);
        // Z <- Z^2 + P as (x + y)(x - y) + Px, 2xy + Py
        mpfr_add(nx, x, y, MPFR_RNDN);
        mpfr_sub(t, x, y, MPFR_RNDN);
        mpfr_mul(nx, nx, t, MPFR_RNDN);
        mpfr_add(nx, nx, cx, MPFR_RNDN);
        mpfr_mul(ny, a, y, MPFR_RNDN);
        mpfr_add(ny, ny, cy, MPFR_RNDN);
        mpfr_set(x, nx, MPFR_RNDN);
        mpfr_set(y, ny, MPFR_RNDN);
        mpfr_clears(nx, ny, t, (mpfr_ptr)0);
    }
    mpfr_clears(cx, cy, x, y, dx, dy, a, b, (mpfr_ptr)0);
    return o;
}

const int W = 64;
const int H = 36;

// A stage set up on the render record's step: the parameter offset c of each
// pixel is its seed (radius 1, reference at the view centre), so that the
// points can be placed at will.
struct step_rig
{
    struct render s;
    bool de = true;
    std::vector<point_state> points;
    void open(bool with_de, const char *px, const char *py, mpfr_prec_t prec)
    {
        de = with_de;
        pert_open(&s, de, W, H, any_view, true, 0.02);
        fp32_fillc_do(&s.fp32_fillc, s.fbo, s.tex, s.tex2, W, H, 0);
        mpfr_t x, y, one, zero;
        mpfr_inits2(prec, x, y, one, zero, (mpfr_ptr)0);
        mpfr_set_str(x, px, 10, MPFR_RNDN);
        mpfr_set_str(y, py, 10, MPFR_RNDN);
        mpfr_set_ui(one, 1, MPFR_RNDN);
        mpfr_set_ui(zero, 0, MPFR_RNDN);
        fpxx_step_start(&s.fpxx_step, pert_er2, H, x, y, one, zero, x, y, x, y, one);
        mpfr_clears(x, y, one, zero, (mpfr_ptr)0);
        points.assign((size_t)W * H, point_state{{0, 0}, {0, 0}, 0, status_idle, 0, 0});
        points_cover_all(&s.points);
        s.points.step = 0;
        s.points.current = 0;
    }
    // Places a point at pixel k (bottom row first) with parameter offset c.
    void put(int k, double cx, double cy, const point_state &p)
    {
        points[(size_t)k] = p;
        std::vector<float> seed = {(float)cx, (float)cy, -1.0f, 0.0f};
        glActiveTexture(GL_TEXTURE2);
        glTexSubImage2D(GL_TEXTURE_2D, 0, k % W, k / W, 1, 1, GL_RGBA, GL_FLOAT, seed.data());
    }
    void write()
    {
        for (int k = 0; k < s.points.sets; ++k)
        {
            write_state(&s, k, points, true);
        }
    }
    // One chunk: the next reference chunk, and one step of all its iterations.
    std::vector<point_state> chunk()
    {
        fpxx_step_chunk(&s.fpxx_step);
        s.points.step += 1;
        fpxx_step_do(&s.fpxx_step, &s.points, 256, 0, points_rects(&s.points));
        points_flip(&s.points);
        return read_state(&s, s.points.current, true);
    }
    // The orbit texture's first `texels` texels.
    std::vector<GLuint> texture(int texels)
    {
        std::vector<GLuint> t((size_t)2048 * s.fpxx_step.orbit_rows * 4);
        glActiveTexture(GL_TEXTURE3);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, t.data());
        t.resize((size_t)texels * 4);
        return t;
    }
    void close()
    {
        pert_close(&s);
    }
};

point_state live(unsigned n, double zx, double zy, double dzx, unsigned err, unsigned ref)
{
    return point_state{{zx, zy}, {dzx, 0}, n, status_live, err, ref};
}

// P lies inside a period-3 component: its orbit is bounded and attracting, so
// the doubles of the orbit do not depend on the precision it is computed at.
const char *bounded_x = "-0.1226";
const char *bounded_y = "0.7449";

TEST_F(PerturbStep, ChunksAreContinuousAndBitExact)
{
    for (bool de : {true, false})
    {
        SCOPED_TRACE(de ? "DE" : "no DE");
        step_rig rig;
        rig.open(de, bounded_x, bounded_y, 200);
        rig.write();
        orbit o = reference_orbit(bounded_x, bounded_y, 400, 3 * 256);
        int tpi = de ? 2 : 1;
        for (int chunk = 0; chunk < 3; ++chunk)
        {
            rig.chunk();
        }
        EXPECT_EQ(3 * 256, rig.s.fpxx_step.orbit_length);
        std::vector<GLuint> t = rig.texture(3 * 256 * tpi);
        int wrong = 0;
        for (size_t k = 0; k < 3 * 256; ++k)
        {
            const GLuint *z = &t[k * tpi * 4];
            wrong += bits_of(from_words(z[0], z[1])) != bits_of(o.zx[k]);
            wrong += bits_of(from_words(z[2], z[3])) != bits_of(o.zy[k]);
            if (de)
            {
                const GLuint *dz = z + 4;
                wrong += bits_of(from_words(dz[0], dz[1])) != bits_of(o.dzx[k]);
                wrong += bits_of(from_words(dz[2], dz[3])) != bits_of(o.dzy[k]);
            }
        }
        EXPECT_EQ(wrong, 0);
        rig.close();
    }
}

TEST_F(PerturbStep, OneChunkOnSinglePoints)
{
    step_rig rig;
    rig.open(true, bounded_x, bounded_y, 200);
    orbit o = reference_orbit(bounded_x, bounded_y, 400, 257);
    double px = o.zx[0], py = o.zy[0];
    // 0: follows the reference exactly
    rig.put(0, 0, 0, live(5, 0, 0, 0, 0, 0));
    // 1: already escaped on input
    point_state done = {{3, 4}, {0, 0}, 7, status_escaped, 2, 0};
    rig.put(1, 0.5, 0.5, done);
    // 2: escapes at the first tested iterate
    rig.put(2, 1e-3, 0, live(11, 1000, 0, 0, 0, 0));
    // 3: c = -P: its value stays near 0, far below the reference
    rig.put(3, -px, -py, live(1, -px, -py, 0, 0, 0));
    rig.write();
    std::vector<point_state> r = rig.chunk();
    EXPECT_EQ(r[0].n, 5u + 256);
    EXPECT_EQ(status_live, (int)r[0].status);
    EXPECT_EQ(r[0].z[0], 0);
    EXPECT_EQ(r[0].z[1], 0);
    EXPECT_EQ(r[0].glitches, 0u);
    EXPECT_EQ(r[0].reference, 256u);
    // point 1 passes through
    EXPECT_EQ(r[1].n, 7u);
    EXPECT_EQ(r[1].z[0], 3);
    EXPECT_EQ(r[1].glitches, 2u);
    // point 2: count kept, full value Z + z of that iterate
    EXPECT_EQ(r[2].n, 11u);
    EXPECT_EQ(status_escaped, (int)r[2].status);
    EXPECT_EQ(bits_of(r[2].z[0]), bits_of(px + 1000));
    EXPECT_EQ(bits_of(r[2].z[1]), bits_of(py + 0.0));
    // point 3: one glitch detection per iterate, not per chunk
    EXPECT_EQ(r[3].n, 1u + 256);
    EXPECT_GT(r[3].glitches, 1u);
    EXPECT_LE(r[3].glitches, 256u);
    // pixels without points are left alone
    EXPECT_EQ(status_idle, (int)r[4].status);
    rig.close();
}

TEST_F(PerturbStep, EscapedPointsLandOnTheirPixelsWithTheirValues)
{
    step_rig rig;
    rig.open(true, bounded_x, bounded_y, 200);
    orbit o = reference_orbit(bounded_x, bounded_y, 400, 1);
    double px = o.zx[0], py = o.zy[0];
    struct
    {
        int i, j;        // pixel, row 0 at the bottom
        unsigned n, err; // count and glitch count
        double zx;       // deviation (imaginary part 0)
        bool escapes;
    } cases[] = {
        {3, 4, 10, 0, 1e-9, false}, {5, 6, 20, 3, 700, true},  {7, 8, 30, 0, 1000, true},
        {9, 10, 40, 0, 2e-9, false}, {11, 12, 50, 7, 650, true},
    };
    for (auto &k : cases)
    {
        rig.put(k.j * W + k.i, 0, 0, live(k.n, k.zx, 0, 2, k.err, 0));
    }
    rig.write();
    rig.chunk();
    std::vector<float> tex = pert_read_result(W, H);
    double loger2 = log(pert_er2);
    double pxs = H / 2.0;
    for (auto &k : cases)
    {
        SCOPED_TRACE(k.n);
        const float *t = &tex[((size_t)k.j * W + k.i) * 4];
        if (!k.escapes)
        {
            EXPECT_EQ(t[0], -1);
            continue;
        }
        double x = px + k.zx;
        double z2 = x * x + py * py;
        double f = log2(log(z2) / loger2);
        f = f < 0.00001 ? 0.00001 : f > 0.99999 ? 0.99999 : f;
        EXPECT_NEAR(t[0], 1 + k.n - f, 1e-4);
        EXPECT_GE(t[0], k.n + 0.00001 - 1e-4);
        EXPECT_LE(t[0], k.n + 1);
        double de = log(z2) * sqrt(z2) / 3 * pxs; // |dZ + dz| = |1 + 2|
        EXPECT_NEAR(t[1], de, 1e-5 * de);
        EXPECT_NEAR(t[2], atan2(py, x), 1e-5);
        EXPECT_EQ(t[3], (float)k.err);
    }
    rig.close();
}

TEST_F(PerturbStep, EscapingReferenceCarriesItsPointsOut)
{
    // P = 0.3 lies outside the set: the reference escapes in the first chunk
    const char *px = "0.3";
    step_rig rig;
    rig.open(false, px, "0", 200);
    orbit o = reference_orbit(px, "0", 400, 256);
    int k = 0;
    while (!(o.zx[k] * o.zx[k] + o.zy[k] * o.zy[k] > pert_er2))
    {
        k += 1;
    }
    ASSERT_LT(k, 200);
    rig.put(0, 0, 0, live(1, 0, 0, 0, 0, 0));
    rig.write();
    std::vector<point_state> r = rig.chunk();
    EXPECT_EQ(r[0].n, 1u + k);
    EXPECT_EQ(status_escaped, (int)r[0].status);
    EXPECT_EQ(bits_of(r[0].z[0]), bits_of(o.zx[k]));
    EXPECT_EQ(bits_of(r[0].z[1]), bits_of(o.zy[k]));
    EXPECT_EQ(r[0].glitches, 0u);
    // the reference is now far beyond the escape radius; a point that is
    // still live when the next chunk starts cannot be carried any more and
    // leaves as escaped and glitched, with a value beyond the escape radius
    rig.put(0, 0, 0, point_state{{0, 0}, {0, 0}, 0, status_idle, 0, 0});
    rig.put(1, 0.7, 0, live(300, -0.4, 0, 0, 0, 256));
    rig.write();
    r = rig.chunk();
    EXPECT_EQ(r[1].n, 301u);
    EXPECT_EQ(status_escaped, (int)r[1].status);
    EXPECT_GT(r[1].z[0] * r[1].z[0] + r[1].z[1] * r[1].z[1], pert_er2);
    EXPECT_GT(r[1].glitches, 0u);
    rig.close();
}

} // namespace
