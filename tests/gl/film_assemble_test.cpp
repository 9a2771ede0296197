// Film assembly on a real context: keyframes holding a known smooth function
// of the point (written as the EXR files the renderer writes) are resampled
// into every frame's samples, which must hold that function at their own
// points, across the rings of the exponential map, the turn of the angle and
// the flat keyframe, with distance estimates in the frame's pixels. An
// independent CPU evaluation of the function is the oracle.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../unit/capture.h"
#include "colour.h"
#include "film.h"
#include "film_assemble.h"
#include "film_keyframe.h"
#include "gl_context.h"
#include "record_exr.h"
#include "shader.h"

namespace
{

// The function every keyframe holds: smooth in the plane and in the
// log-polar plane alike, u = (c - centre) / R_end.
double iters_at(double ux)
{
    return 5000 + 30 * ux;
}

// Writes the keyframes of `f` under `prefix` with iters_at, the angle of
// each texel's point and a distance estimate of R_end in the plane, in the
// keyframe's own pixels.
bool write_keyframes(const struct film *f, const std::string &prefix)
{
    for (int k = 0; k < f->keyframes; ++k)
    {
        int w = 0, h = 0;
        film_keyframe_size(f, k, &w, &h);
        std::vector<float> result((size_t)w * h * 4);
        std::vector<unsigned char> rgb((size_t)w * h * 3, 0);
        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                double ux, uy, spacing;
                if (film_keyframe_is_strip(f, k))
                {
                    // the map's point of texel (x, y): 2^rho (cos, sin)(2 pi x / W)
                    double rho = f->strips - 1 - k + (double)y / h;
                    double a = 2 * M_PI * x / w;
                    ux = exp2(rho) * cos(a);
                    uy = exp2(rho) * sin(a);
                    spacing = 2 * M_PI * exp2(rho) / w;
                }
                else
                {
                    // the disc of radius R_end across all but a pixel a side
                    ux = (2.0 * x + 1 - w) / (w - 2);
                    uy = (2.0 * y + 1 - h) / (h - 2);
                    spacing = 2.0 / (w - 2);
                }
                float *t = &result[((size_t)y * w + x) * 4];
                t[0] = (float)iters_at(ux);
                t[1] = (float)(1 / spacing);
                t[2] = (float)atan2(uy, ux);
                t[3] = 0.0f;
            }
        }
        char *lines = film_metadata(f, "keyframe", k, f->keyframes);
        std::string comment = std::string("# orbitlantern 0 + 0 i @ 1\n# calc.distanceestimate "
                                          "yes\n# calc.perturb no\n") +
                              lines;
        free(lines);
        char *name = film_keyframe_name_prefix(prefix.c_str(), k);
        bool ok = record_exr_write(name, w, h, rgb.data(), result.data(), comment.c_str());
        free(name);
        if (!ok)
        {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(FilmAssemble, SamplesHoldTheKeyframesFunctionAtTheirPoints)
{
    char dir_template[] = "/tmp/ol_assemble_XXXXXX";
    std::string dir = mkdtemp(dir_template);
    std::string prefix = dir + "/k";
    const int W = 64, H = 36;
    mpfr_t cx, cy, r;
    mpfr_inits2(53, cx, cy, r, (mpfr_ptr)0);
    mpfr_set_d(cx, -0.75, MPFR_RNDN);
    mpfr_set_d(cy, 0.1, MPFR_RNDN);
    mpfr_set_d(r, 1e-3, MPFR_RNDN);
    struct film f;
    ASSERT_TRUE(film_begin_depth(&f, cx, cy, r, 5.5, W, H, 1, 4, 1, 16384));
    mpfr_clears(cx, cy, r, (mpfr_ptr)0);
    std::string log = capture_log(LOG_WARN, [&] { ASSERT_TRUE(write_keyframes(&f, prefix)); });
    bool de = DE;
    DE = true;
    struct colour look;
    colour_init(&look);
    struct film_assemble a;
    ASSERT_TRUE(film_assemble_begin(&a, &f, prefix.c_str(), NULL, &look, 0, false));
    int sw = W * a.samples, sh = H * a.samples;
    std::vector<float> raw((size_t)sw * sh * 4);
    int checked_fine = 0, checked_coarse = 0, flat_fine = 0;
    for (int64_t frame = 0; frame < f.frames; ++frame)
    {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(film_assemble_frame(&a, frame));
        glActiveTexture(GL_TEXTURE1);
        GLint held = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &held);
        glBindTexture(GL_TEXTURE_2D, a.raw);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, raw.data());
        glBindTexture(GL_TEXTURE_2D, (GLuint)held);
        double d = film_frame_depth(&f, frame);
        int bad = 0;
        for (int j = 0; j < sh; ++j)
        {
            for (int i = 0; i < sw; ++i)
            {
                // the sample's offset from the centre in units of the frame's
                // radius, and in units of R_end
                double qx = (2.0 * (i + 0.5) / a.samples - W) / H;
                double qy = (2.0 * (j + 0.5) / a.samples - H) / H;
                double q = hypot(qx, qy);
                double rho = d + log2(q);
                double ux = qx * exp2(d);
                const float *t = &raw[((size_t)j * sw + i) * 4];
                // the level of detail the sample was taken at
                int k = rho < 0 ? f.keyframes - 1 : f.strips - 1 - (int)floor(rho);
                if (k < 0 || k >= f.keyframes)
                {
                    continue;
                }
                int first = 0, last = 0;
                film_frame_keyframes(&f, frame, &first, &last);
                if (k > last)
                {
                    continue; // below what the frame resolves
                }
                int level = film_keyframe_level(&f, k, frame);
                bool strip = k < f.strips;
                // a keyframe texel's worth of change of the function, and the
                // error of bilinear interpolation 2^level texels apart: for
                // A 2^rho cos(theta) at most (dt^2 + (ln 2 dr)^2) / 8 of A 2^rho
                // in the strips, none for the flat keyframe's linear u; an
                // eighth of a texel beyond that (a keyframe, or a level,
                // misplaced by half a texel is several times off)
                double texel = 30 * (strip ? exp2(rho) * 2 * M_PI / f.strip_width
                                           : 2.0 / (f.flat_size - 2));
                double dt = exp2(level) * 2 * M_PI / f.strip_width;
                double dr = exp2(level) / f.strip_height;
                double curve = strip ? 30 * exp2(rho) * (dt * dt + M_LN2 * M_LN2 * dr * dr) / 8 : 0;
                double tol = texel / 8 + 1.5 * curve;
                // R_end in the frame's pixels, 2 R / H each; the estimate in
                // the keyframe's pixels changes by ln 2 2^level / height a row
                double want_de = H / (2 * exp2(d));
                double de_tol = level == 0 ? 1e-3 : M_LN2 * exp2(level) / f.strip_height;
                double da = fabs(remainder(t[2] - atan2(qy, qx), 2 * M_PI));
                bool ok = fabs(t[0] - iters_at(ux)) <= tol && fabs(t[1] - want_de) <= de_tol * want_de &&
                          (!strip || da <= (level == 0 ? 0.51 : 2.0) * 2 * M_PI / f.strip_width *
                                               exp2(level));
                if (!ok && bad++ < 5)
                {
                    ADD_FAILURE() << "sample " << i << "," << j << " u " << ux << "," << qy * exp2(d) << " (keyframe " << k << ", level "
                                  << level << "): iters " << t[0] << " want " << iters_at(ux)
                                  << " tol " << tol << ", de " << t[1] << " want " << want_de
                                  << ", angle " << t[2] << " want " << atan2(qy, qx);
                }
                checked_fine += level == 0;
                checked_coarse += level != 0;
                flat_fine += level == 0 && k == f.keyframes - 1;
            }
        }
    }
    fprintf(stderr, "samples checked: %d at full detail (%d of them flat), %d coarser\n",
            checked_fine, flat_fine, checked_coarse);
    EXPECT_GT(checked_fine, 10000);
    EXPECT_GT(flat_fine, 1000);
    EXPECT_GT(checked_coarse, 1000);
    EXPECT_EQ(f.keyframes, a.loads) << "each keyframe read once";
    film_assemble_end(&a);
    film_end(&f);
    DE = de;
    EXPECT_EQ("", log);
    system(("rm -rf " + dir).c_str());
}
