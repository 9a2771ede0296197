// The perturbation partition stages on a real context: live points are kept
// in order, escaped ones (NaN margins included) land on their own pixels with
// their smooth count, distance estimate, angle and glitch count.
#include <math.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "gl_context.h"
#include "logging.h"
#include "perturb_helpers.h"

namespace {

const int W = 64;
const int H = 36;

// One hand-made point and the fate expected of it. The table pins the edge of the escape test: a
// margin of exactly 0 stays live, 1e-300 already counts as escaped, and so does NaN.
struct partition_case
{
    int i, j;    // pixel, row 0 at the top
    double n, e; // count and margin
    double zx;   // value (imaginary part 0)
    double err;  // glitch count
    bool live;
};

const partition_case partition_cases[] = {
    {3, 4, 10, -1, 0.1, 0, true},        {5, 6, 20, 5, 700, 3, false},
    {7, 8, 30, NAN, 1000, 0, false},     {9, 10, 40, 0, 0.2, 0, true},
    {11, 12, 50, 1e-300, 650, 7, false},
};

TEST(PerturbPartition, LiveKeptInOrderEscapedDrawn)
{
    ASSERT_TRUE(FP64) << "the perturbation method needs a 4.1 context";
    int errors_before = opengl_error_printout_count;
    const pert_view view = {"i", "0", "1", "1e-20"};
    struct render s;
    pert_open(&s, true, W, H, view, true, 0.02);
    const struct render_options *o = &s.options;
    // Neither stage draws live points, so the -1 expected at their pixels below has to be in the
    // image before the stages run.
    fp32_fillc_do(&s.fp32_fillc, s.vbo[0], s.fbo, s.tex, s.tex2, W, H, 0);
    // offsets from the reference, which is the view centre here
    const double r = 1e-20;
    std::vector<double> in;
    for (const partition_case &k : partition_cases)
    {
        // Offset of the pixel's centre; both axes divide by H, so pixels are square. Pixel (3, 4)
        // gives cx = r * (7 - 64) / 36, about -1.583 r, and cy = r * (36 - 9) / 36 = 0.75 r.
        double cx = r * (2 * (k.i + 0.5) - W) / H;
        double cy = r * (H - 2 * (k.j + 0.5)) / H;
        // Nine doubles a point: offset, count, margin, value, derivative (2 + 0i) and glitch
        // count. The kept records are read back with the same stride.
        double rec[9] = {cx, cy, k.n, k.e, k.zx, 0, 2, 0, k.err};
        in.insert(in.end(), rec, rec + 9);
    }
    GLuint count = sizeof(partition_cases) / sizeof(partition_cases[0]);
    glBindBuffer(GL_ARRAY_BUFFER, s.vbo[1]);
    glBufferSubData(GL_ARRAY_BUFFER, 0, in.size() * sizeof(double), in.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The centre is passed twice, as view centre and as reference, matching the offsets built
    // above.
    fpxx_escaped_start(&s.fpxx_escaped, s.tex, s.fbo, s.vbo[1], s.escaperadius2, W, H, o->centerx,
                       o->centery, o->radius, o->centerx, o->centery);
    fpxx_unescaped_start(&s.fpxx_unescaped, s.vbo[1]);
    glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
    GLuint unescaped = 0;
    // Both stages read the same input in vbo[1]; the survivors go to vbo[0].
    fpxx_unescaped_do(&s.fpxx_unescaped, &unescaped, count, s.vbo[0], s.query);
    GLuint escaped = 0;
    fpxx_escaped_do(&s.fpxx_escaped, count, s.drawn_query, &escaped);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    std::vector<double> kept((size_t)unescaped * 9);
    glBindBuffer(GL_ARRAY_BUFFER, s.vbo[0]);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, kept.size() * sizeof(double), kept.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    std::vector<float> tex = pert_read_result(W, H);
    size_t next = 0;
    double loger2 = log(pert_er2);
    double pxs = H / (2 * r);
    for (size_t q = 0; q < count; ++q)
    {
        const partition_case &k = partition_cases[q];
        SCOPED_TRACE(q);
        // The texture's row 0 is at the bottom, so row 4 of the table is read from row 31.
        const float *t = &tex[((size_t)(H - 1 - k.j) * W + k.i) * 4];
        if (k.live)
        {
            // Stops before the comparison reads past the end of kept when too few points survived.
            ASSERT_LT(next, kept.size() / 9);
            EXPECT_EQ(memcmp(&kept[next * 9], &in[q * 9], 9 * sizeof(double)), 0);
            next += 1;
            EXPECT_EQ(t[0], -1);
            continue;
        }
        double z2 = k.zx * k.zx;
        // The fraction is 0 where |z|^2 equals the squared escape radius and 1 where it equals
        // that value's square; the clamp keeps the smooth count between n and n + 1.
        double f = log2(log(z2) / loger2);
        f = f < 0.00001 ? 0.00001 : f > 0.99999 ? 0.99999 : f;
        EXPECT_NEAR(t[0], 1 + k.n - f, 1e-4);
        EXPECT_GE(t[0], k.n + 0.00001 - 1e-4);
        EXPECT_LE(t[0], k.n + 1);
        // log|z|^2 * |z| / |dz| with |dz| = 2, scaled to pixels; the tolerance is relative.
        EXPECT_NEAR(t[1], log(z2) * sqrt(z2 / 4) * pxs, 1e-5 * log(z2) * sqrt(z2 / 4) * pxs);
        // Value and derivative are both positive reals, so the angle is exactly 0.
        EXPECT_EQ(t[2], 0);
        EXPECT_EQ(t[3], (float)k.err);
    }
    // Catches surplus records that the loop never compared.
    EXPECT_EQ(next, kept.size() / 9);
    EXPECT_EQ(unescaped, 2u);
    pert_close(&s);
    EXPECT_EQ(opengl_error_printout_count, errors_before);
}

} // namespace
