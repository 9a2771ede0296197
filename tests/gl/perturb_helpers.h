// Helpers of the perturbation tests: a render record set up for a deep view,
// a whole image driven pass by pass the way the pass control does, result
// read-back, and an independent MPFR iteration of every pixel to compare with.
#pragma once

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "find_ref.h"
#include "perturb.h"
#include "ref_set.h"
#include "render.h"
#include "shader.h"
#include "utility.h"

namespace {

// The squared escape radius, written out independently of the engine.
const double pert_er2 = 363408.7490014126;

// One view: centre and radius as decimal text.
struct pert_view
{
    const char *name;
    const char *cx;
    const char *cy;
    const char *r;
};

// Begins `s` from scratch for a perturbation render of the view; the centre
// gets the precision the radius needs.
// `rebase` selects the rebasing path, with bilinear steps when `bla`.
inline void pert_open(struct render *s, bool de, int width, int height, const pert_view &v,
                      bool series_approx, double max_glitch, bool rebase = false, bool bla = true)
{
    DE = de;
    memset(s, 0, sizeof(*s));
    render_begin(s);
    struct render_options o;
    render_options_init(&o);
    o.method = render_method_fpxx;
    o.calculate_de = de;
    o.series_approx = series_approx;
    o.rebase = rebase;
    o.bla = bla;
    o.max_glitch = max_glitch;
    o.sharpness = 0.01;
    o.width = width;
    o.height = height;
    mpfr_set_str(o.radius, v.r, 10, MPFR_RNDN);
    mpfr_prec_t p = precision_for_radius(o.radius);
    mpfr_set_prec(o.centerx, p);
    mpfr_set_prec(o.centery, p);
    mpfr_set_str(o.centerx, v.cx, 10, MPFR_RNDN);
    mpfr_set_str(o.centery, v.cy, 10, MPFR_RNDN);
    render_reshape(s, width, height);
    render_options_copy(&s->options, &o);
    render_options_end(&o);
}

// Ends `s`, releases its reference set and puts DE back to its default.
inline void pert_close(struct render *s)
{
    if (s->refs)
    {
        ref_set_delete(s->refs);
        s->refs = NULL;
    }
    render_end(s);
    DE = true;
}

// The first step of a pass as the pass control runs it: fill, driver start,
// then the escape stages' framebuffer.
inline void pert_start_pass(struct render *s)
{
    const struct render_options *o = &s->options;
    fp32_fillc_do(&s->fp32_fillc, s->fbo, s->tex, s->tex2, o->width, o->height, s->pass);
    s->done = false;
    fpxx_start(s);
    // a first pass begins with the reference search, in idle steps of its
    // own, before the pass's own steps
    while (s->idle.f && s->idle.f != fpxx_pingpong && s->idle.f != fpxx_bla_pingpong)
    {
        s->idle.f(s);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, s->fbo);
}

// Idle steps until none is pending (bounded so a fault cannot hang a test).
inline int pert_run_steps(struct render *s)
{
    int steps = 0;
    while (s->idle.f && steps < 20000)
    {
        s->idle.f(s);
        steps += 1;
    }
    return steps;
}

// A whole image: passes until the reference finder is content or out of
// candidates, the tracker across passes converged, or `max_passes` ran.
// Returns the number of passes; *outcome is the last finder result.
inline int pert_run_image(struct render *s, enum find_ref_t *outcome, int max_passes = 200)
{
    const struct render_options *o = &s->options;
    *outcome = find_ref_failure;
    for (;;)
    {
        pert_start_pass(s);
        pert_run_steps(s);
        *outcome = find_ref(s->refs, o->width, o->height, o->centerx, o->centery, o->radius,
                            o->max_glitch);
        if (*outcome != find_ref_success || s->all_done || s->pass + 1 >= max_passes)
        {
            return s->pass + 1;
        }
        s->pass += 1;
    }
}

// The result texture (unit 1) as width x height x 4 floats, bottom row first.
inline std::vector<float> pert_read_result(int width, int height)
{
    std::vector<float> data((size_t)width * height * 4);
    glActiveTexture(GL_TEXTURE1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, data.data());
    return data;
}

// One pixel as the independent CPU iteration sees it.
struct pert_cpu_pixel
{
    bool escaped;
    double iters; // smooth count n + 1 - log2(ln|z|^2 / ln er2), clamped
    double de;    // distance estimate ln|z|^2 |z| / |dz| in pixels
};

// Iterates z -> z^2 + c (and dz -> 2 z dz + 1) in MPFR at `prec` bits from
// z = dz = 0, at most `cap` times; the count n is the index of the first
// iterate beyond the escape radius. `pxs` is pixels per unit of the plane.
inline pert_cpu_pixel pert_cpu_iterate(const mpfr_t cx, const mpfr_t cy, mpfr_prec_t prec, int cap,
                                       double pxs)
{
    mpfr_t x, y, x2, y2, t, dx, dy, u;
    mpfr_inits2(prec, x, y, x2, y2, t, dx, dy, u, (mpfr_ptr)0);
    mpfr_set_ui(x, 0, MPFR_RNDN);
    mpfr_set_ui(y, 0, MPFR_RNDN);
    mpfr_set_ui(dx, 0, MPFR_RNDN);
    mpfr_set_ui(dy, 0, MPFR_RNDN);
    pert_cpu_pixel p = {false, 0, 0};
    for (int n = 1; n <= cap; ++n)
    {
        // dz <- 2 (x dx - y dy) + 1, 2 (x dy + y dx)
        mpfr_mul(u, x, dx, MPFR_RNDN);
        mpfr_mul(t, y, dy, MPFR_RNDN);
        mpfr_sub(u, u, t, MPFR_RNDN);
        mpfr_mul(t, x, dy, MPFR_RNDN);
        mpfr_mul(dy, y, dx, MPFR_RNDN);
        mpfr_add(dy, dy, t, MPFR_RNDN);
        mpfr_mul_2ui(dy, dy, 1, MPFR_RNDN);
        mpfr_mul_2ui(dx, u, 1, MPFR_RNDN);
        mpfr_add_ui(dx, dx, 1, MPFR_RNDN);
        mpfr_sqr(x2, x, MPFR_RNDN);
        mpfr_sqr(y2, y, MPFR_RNDN);
        mpfr_mul(t, x, y, MPFR_RNDN);
        mpfr_mul_2ui(t, t, 1, MPFR_RNDN);
        mpfr_add(y, t, cy, MPFR_RNDN);
        mpfr_sub(x, x2, y2, MPFR_RNDN);
        mpfr_add(x, x, cx, MPFR_RNDN);
        double fx = mpfr_get_d(x, MPFR_RNDN);
        double fy = mpfr_get_d(y, MPFR_RNDN);
        double m2 = fx * fx + fy * fy;
        if (m2 > pert_er2)
        {
            double f = log2(log(m2) / log(pert_er2));
            f = f < 0.00001 ? 0.00001 : f > 0.99999 ? 0.99999 : f;
            p.escaped = true;
            p.iters = n + 1 - f;
            double ddx = mpfr_get_d(dx, MPFR_RNDN);
            double ddy = mpfr_get_d(dy, MPFR_RNDN);
            // hypot: the derivative of a deep view squares beyond the double range
            p.de = log(m2) * (sqrt(m2) / hypot(ddx, ddy)) * pxs;
            break;
        }
    }
    mpfr_clears(x, y, x2, y2, t, dx, dy, u, (mpfr_ptr)0);
    return p;
}

// The CPU image of the view in s->options, top row first.
inline std::vector<pert_cpu_pixel> pert_cpu_image(const struct render *s, int cap)
{
    const struct render_options *o = &s->options;
    std::vector<pert_cpu_pixel> image((size_t)o->width * o->height);
    mpfr_prec_t prec = mpfr_get_prec(o->centerx) + 32;
    double pxs = o->height / (2 * mpfr_get_d(o->radius, MPFR_RNDN));
    mpfr_t cx, cy;
    mpfr_init2(cx, 53);
    mpfr_init2(cy, 53);
    for (int j = 0; j < o->height; ++j)
    {
        for (int i = 0; i < o->width; ++i)
        {
            pixel_coordinate(cx, cy, o->width, o->height, o->centerx, o->centery, o->radius,
                             i + 0.5, j + 0.5);
            image[(size_t)j * o->width + i] = pert_cpu_iterate(cx, cy, prec, cap, pxs);
        }
    }
    mpfr_clear(cx);
    mpfr_clear(cy);
    return image;
}

// Differences between the GPU result (bottom row first) and the CPU image
// (top row first).
struct pert_comparison
{
    int pixels;         // all pixels
    int class_mismatch; // escaped on one side only
    int count_mismatch; // both escaped, smooth counts further apart than tol
    int glitched;       // non-zero glitch channel in the GPU result
    double worst;       // largest count difference among the counted pixels
    int de_mismatch;    // both escaped, distance estimates further apart than
                        // de_tol relative (only when compared)
};

inline pert_comparison pert_compare(const std::vector<float> &gpu,
                                    const std::vector<pert_cpu_pixel> &cpu, int width, int height,
                                    double tol, double de_tol = 0)
{
    pert_comparison c = {width * height, 0, 0, 0, 0, 0};
    for (int j = 0; j < height; ++j)
    {
        for (int i = 0; i < width; ++i)
        {
            const float *g = &gpu[((size_t)(height - 1 - j) * width + i) * 4];
            const pert_cpu_pixel &p = cpu[(size_t)j * width + i];
            bool escaped = g[0] > 0;
            if (g[3] != 0)
            {
                c.glitched += 1;
            }
            if (escaped != p.escaped)
            {
                c.class_mismatch += 1;
            }
            else if (escaped)
            {
                if (de_tol > 0 && !(fabs(g[1] - p.de) <= de_tol * p.de))
                {
                    c.de_mismatch += 1;
                }
                double d = fabs(g[0] - p.iters);
                if (!(d <= tol))
                {
                    c.count_mismatch += 1;
                }
                else if (d > c.worst)
                {
                    c.worst = d;
                }
            }
        }
    }
    return c;
}

// Writes the GPU result as a grey-scale PPM (escaped pixels by their count,
// glitched ones red) when OL_TEST_IMAGES names a directory; for looking at.
inline void pert_write_ppm(const std::vector<float> &gpu, int width, int height, const char *name)
{
    const char *dir = getenv("OL_TEST_IMAGES");
    if (!dir || !*dir)
    {
        return;
    }
    std::string path = std::string(dir) + "/" + name + ".ppm";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
    {
        return;
    }
    fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (int j = height - 1; j >= 0; --j)
    {
        for (int i = 0; i < width; ++i)
        {
            const float *g = &gpu[((size_t)j * width + i) * 4];
            unsigned char rgb[3] = {0, 0, 0};
            if (g[0] > 0)
            {
                unsigned char v = (unsigned char)(127.5 + 127.5 * cos(g[0] * 0.7));
                rgb[0] = rgb[1] = rgb[2] = v;
            }
            if (g[3] != 0)
            {
                rgb[0] = 255;
                rgb[1] = rgb[2] = 0;
            }
            fwrite(rgb, 1, 3, f);
        }
    }
    fclose(f);
}

} // namespace
