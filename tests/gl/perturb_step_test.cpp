// The perturbation step stage on a real context: the reference orbit chunks
// that reach the texture, and what one chunk does to single points, against
// an MPFR orbit computed here at twice the precision.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "gl_context.h"
#include "logging.h"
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

// A stage set up on the render record's step, with its own two buffers.
struct step_rig
{
    struct render s;
    GLuint in = 0, out = 0;
    int stride = 0; // doubles per record
    void open(bool de, const char *px, const char *py, mpfr_prec_t prec)
    {
        pert_open(&s, de, 64, 36, any_view, true, 0.02);
        stride = de ? 9 : 7;
        glGenBuffers(1, &in);
        glGenBuffers(1, &out);
        for (GLuint b : {in, out})
        {
            glBindBuffer(GL_ARRAY_BUFFER, b);
            glBufferData(GL_ARRAY_BUFFER, 16 * stride * sizeof(double), NULL, GL_DYNAMIC_COPY);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        mpfr_t x, y, one, zero;
        mpfr_inits2(prec, x, y, one, zero, (mpfr_ptr)0);
        mpfr_set_str(x, px, 10, MPFR_RNDN);
        mpfr_set_str(y, py, 10, MPFR_RNDN);
        mpfr_set_ui(one, 1, MPFR_RNDN);
        mpfr_set_ui(zero, 0, MPFR_RNDN);
        fpxx_step_start(&s.fpxx_step, in, pert_er2, x, y, one, zero, x, y);
        mpfr_clears(x, y, one, zero, (mpfr_ptr)0);
    }
    void put(const std::vector<double> &records)
    {
        glBindBuffer(GL_ARRAY_BUFFER, in);
        glBufferSubData(GL_ARRAY_BUFFER, 0, records.size() * sizeof(double), records.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    std::vector<double> chunk(GLuint count)
    {
        GLuint n = count;
        fpxx_step_do(&s.fpxx_step, &n, out, s.query);
        EXPECT_EQ(n, count);
        std::vector<double> r(count * stride);
        if (count)
        {
            glBindBuffer(GL_ARRAY_BUFFER, out);
            glGetBufferSubData(GL_ARRAY_BUFFER, 0, r.size() * sizeof(double), r.data());
            glBindBuffer(GL_ARRAY_BUFFER, 0);
        }
        return r;
    }
    std::vector<GLuint> texture(int rows)
    {
        std::vector<GLuint> t(256 * rows * 4);
        glActiveTexture(GL_TEXTURE3);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, t.data());
        return t;
    }
    void close()
    {
        glDeleteBuffers(1, &in);
        glDeleteBuffers(1, &out);
        pert_close(&s);
    }
};

// A record: c, n, e, z (and dz with DE), err.
std::vector<double> record(bool de, double cx, double cy, double n, double e, double zx, double zy,
                           double err)
{
    std::vector<double> r = {cx, cy, n, e, zx, zy};
    if (de)
    {
        r.push_back(0);
        r.push_back(0);
    }
    r.push_back(err);
    return r;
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
        orbit o = reference_orbit(bounded_x, bounded_y, 400, 3 * 256);
        int rows = de ? 2 : 1;
        for (int chunk = 0; chunk < 3; ++chunk)
        {
            rig.chunk(0);
            std::vector<GLuint> t = rig.texture(rows);
            int wrong = 0;
            for (int i = 0; i < 256; ++i)
            {
                size_t k = (size_t)chunk * 256 + i;
                const GLuint *z = &t[(size_t)i * 4];
                wrong += bits_of(from_words(z[0], z[1])) != bits_of(o.zx[k]);
                wrong += bits_of(from_words(z[2], z[3])) != bits_of(o.zy[k]);
                if (de)
                {
                    const GLuint *dz = &t[(size_t)(256 + i) * 4];
                    wrong += bits_of(from_words(dz[0], dz[1])) != bits_of(o.dzx[k]);
                    wrong += bits_of(from_words(dz[2], dz[3])) != bits_of(o.dzy[k]);
                }
            }
            EXPECT_EQ(wrong, 0) << "chunk " << chunk;
        }
        rig.close();
    }
}

TEST_F(PerturbStep, OneChunkOnSinglePoints)
{
    bool de = true;
    step_rig rig;
    rig.open(de, bounded_x, bounded_y, 200);
    orbit o = reference_orbit(bounded_x, bounded_y, 400, 257);
    double px = o.zx[0], py = o.zy[0];
    std::vector<double> in;
    auto add = [&](std::vector<double> r) { in.insert(in.end(), r.begin(), r.end()); };
    // 0: follows the reference exactly
    add(record(de, 0, 0, 5, 0, 0, 0, 0));
    // 1: already escaped on input
    add(record(de, 0.5, 0.5, 7, 1.0, 3, 4, 2));
    // 2: NaN margin counts as escaped
    add(record(de, 0.5, 0.5, 9, NAN, 3, 4, 1));
    // 3: escapes at the first tested iterate
    add(record(de, 1e-3, 0, 11, -1.0, 1000, 0, 0));
    // 4: the pixel 0 (c = -P): its value stays near 0, far below the reference
    add(record(de, -px, -py, 1, 0, -px, -py, 0));
    rig.put(in);
    std::vector<double> r = rig.chunk(5);
    const int S = rig.stride;
    // point 0
    EXPECT_EQ(r[0 * S + 2], 5 + 256);
    EXPECT_LE(r[0 * S + 3], 0);
    EXPECT_EQ(r[0 * S + 4], 0);
    EXPECT_EQ(r[0 * S + 5], 0);
    EXPECT_EQ(r[0 * S + 8], 0);
    // points 1 and 2 pass through
    for (int p : {1, 2})
    {
        EXPECT_EQ(r[p * S + 2], in[p * S + 2]) << p;
        EXPECT_EQ(r[p * S + 4], in[p * S + 4]) << p;
        EXPECT_EQ(r[p * S + 8], in[p * S + 8]) << p;
    }
    // point 3: count kept, full value Z + z of that iterate
    EXPECT_EQ(r[3 * S + 2], 11);
    EXPECT_EQ(bits_of(r[3 * S + 4]), bits_of(px + 1000));
    EXPECT_EQ(bits_of(r[3 * S + 5]), bits_of(py + 0.0));
    EXPECT_EQ(r[3 * S + 3], (px + 1000) * (px + 1000) + py * py - pert_er2);
    // point 4: one glitch detection per iterate, not per chunk
    EXPECT_EQ(r[4 * S + 2], 1 + 256);
    EXPECT_GT(r[4 * S + 8], 1);
    EXPECT_LE(r[4 * S + 8], 256);
    rig.close();
}

TEST_F(PerturbStep, EscapingReferenceCarriesItsPointsOut)
{
    // P = 0.3 lies outside the set: the reference escapes in the first chunk
    const char *px = "0.3";
    bool de = false;
    step_rig rig;
    rig.open(de, px, "0", 200);
    orbit o = reference_orbit(px, "0", 400, 256);
    int k = 0;
    while (!(o.zx[k] * o.zx[k] + o.zy[k] * o.zy[k] > pert_er2))
    {
        k += 1;
    }
    ASSERT_LT(k, 200);
    rig.put(record(de, 0, 0, 1, 0, 0, 0, 0));
    std::vector<double> r = rig.chunk(1);
    EXPECT_EQ(r[2], 1 + k);
    EXPECT_GT(r[3], 0);
    EXPECT_EQ(bits_of(r[4]), bits_of(o.zx[k]));
    EXPECT_EQ(bits_of(r[5]), bits_of(o.zy[k]));
    EXPECT_EQ(r[6], 0);
    // the reference is now far beyond the escape radius; a point that is
    // still live when the next chunk starts cannot be carried any more and
    // leaves as escaped and glitched, with a value beyond the escape radius
    rig.put(record(de, 0.7, 0, 300, -5, -0.4, 0, 0));
    r = rig.chunk(1);
    EXPECT_EQ(r[2], 301);
    EXPECT_GT(r[3], 0);
    EXPECT_GT(r[4] * r[4] + r[5] * r[5], pert_er2);
    EXPECT_GT(r[6], 0);
    rig.close();
}

} // namespace
