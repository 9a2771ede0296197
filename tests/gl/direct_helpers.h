// Helpers of the render engine tests: set up a render record for a view, run
// one direct pass the way the pass control does, read GPU results back, and an
// independent CPU iteration to compare them with.
#pragma once

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "direct.h"
#include "render.h"
#include "shader.h"

namespace
{

// The squared escape radius, written out independently of the engine.
const double test_er2 = 363408.7490014126;

// Begins `s` from scratch with the global DE set to `de`, sized and pointed at
// the view; `method` picks the direct member.
inline void engine_open(struct render *s, bool de, int width, int height, const char *cx,
                        const char *cy, const char *r, enum render_method_t method)
{
    DE = de;
    memset(s, 0, sizeof(*s));
    render_begin(s);
    struct render_options o;
    render_options_init(&o);
    o.method = method;
    o.calculate_de = de;
    o.width = width;
    o.height = height;
    o.sharpness = 0.01;
    mpfr_set_str(o.centerx, cx, 10, MPFR_RNDN);
    mpfr_set_str(o.centery, cy, 10, MPFR_RNDN);
    mpfr_set_str(o.radius, r, 10, MPFR_RNDN);
    ASSERT_TRUE(render_reshape(s, width, height));
    render_options_copy(&s->options, &o);
    render_options_end(&o);
}

// Ends `s` and puts DE back to its default.
inline void engine_close(struct render *s)
{
    render_end(s);
    DE = true;
}

// Start of pass 0 of a direct render: fill and method start, leaving the
// first idle step installed.
inline void engine_start_pass(struct render *s)
{
    const struct render_options *o = &s->options;
    fp32_fillc_do(&s->fp32_fillc, s->fbo, s->tex, s->tex2, o->width, o->height, 0);
    s->done = false;
    if (o->method == render_method_fp64)
    {
        fp64_start(s);
    }
    else
    {
        fp32_start(s);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, s->fbo);
}

// Pass 0 of a direct render: fill, method start, idle steps until none is
// pending (bounded so that a fault cannot hang the test). Returns the steps.
inline int engine_run_pass(struct render *s)
{
    engine_start_pass(s);
    int steps = 0;
    while (s->idle.f && steps < 100000)
    {
        s->idle.f(s);
        steps += 1;
    }
    return steps;
}

// The result texture (unit 1) as width x height x 4 floats, bottom row first.
inline std::vector<float> read_result(int width, int height)
{
    std::vector<float> v((size_t)width * height * 4);
    glActiveTexture(GL_TEXTURE1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, v.data());
    return v;
}

// The seed texture (unit 2) as width x height x 4 floats, bottom row first.
inline std::vector<float> read_seeds(int width, int height)
{
    std::vector<float> v((size_t)width * height * 4);
    glActiveTexture(GL_TEXTURE2);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, v.data());
    return v;
}

// The colour image (unit 0) as width x height x 4 floats in [0, 1].
inline std::vector<float> read_colour(int width, int height)
{
    std::vector<float> v((size_t)width * height * 4);
    glActiveTexture(GL_TEXTURE0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, v.data());
    return v;
}

// Writes the colour image as a binary PPM (top row first), for looking at.
inline void write_colour_ppm(const char *name, int width, int height)
{
    std::vector<unsigned char> v((size_t)width * height * 4);
    glActiveTexture(GL_TEXTURE0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, v.data());
    FILE *f = fopen(name, "wb");
    if (!f)
    {
        return;
    }
    fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (int j = height - 1; j >= 0; --j)
    {
        for (int i = 0; i < width; ++i)
        {
            fwrite(&v[((size_t)j * width + i) * 4], 1, 3, f);
        }
    }
    fclose(f);
}

// Reference values of one pixel from a plain double-precision loop.
struct cpu_pixel
{
    bool escaped;
    double iters; // smooth count, as the escape stage defines it
    double de;    // distance estimate in pixels
    int n;        // whole iterations done
};

inline bool cpu_interior(double x, double y)
{
    double y2 = y * y;
    double a = x - 0.25;
    double q = a * a + y2;
    if (q * (q + a) < 0.25 * y2)
    {
        return true;
    }
    double b = x + 1.0;
    return b * b + y2 < 0.0625;
}

// Iterates c up to `cap` times with the engine's escape radius.
inline cpu_pixel cpu_iterate(double cx, double cy, int cap, double pxs)
{
    cpu_pixel p = {false, -1, 0, 0};
    if (cpu_interior(cx, cy))
    {
        return p;
    }
    double zx = 0, zy = 0, dzx = 0, dzy = 0;
    for (int n = 1; n <= cap; ++n)
    {
        double ndx = 2 * (zx * dzx - zy * dzy) + 1;
        double ndy = 2 * (zx * dzy + zy * dzx);
        dzx = ndx;
        dzy = ndy;
        double nzx = zx * zx - zy * zy + cx;
        double nzy = 2 * zx * zy + cy;
        zx = nzx;
        zy = nzy;
        double z2 = zx * zx + zy * zy;
        if (z2 > test_er2)
        {
            double logz2 = log(z2);
            double f = log2(logz2 / log(test_er2));
            f = f < 0.00001 ? 0.00001 : f > 0.99999 ? 0.99999 : f;
            p.escaped = true;
            p.n = n;
            p.iters = 1 + n - f;
            p.de = logz2 * sqrt(z2 / (dzx * dzx + dzy * dzy)) * pxs;
            return p;
        }
    }
    p.n = cap;
    return p;
}

// One pixel's point state as the stages keep it, unpacked into doubles.
struct point_state
{
    double z[2], dz[2];
    unsigned n, status, glitches, reference;
};

enum
{
    status_live = 0,
    status_interior = 1,
    status_escaped = 2,
    status_idle = 3
};

inline double state_real(const GLuint *w, int k, bool fp64)
{
    if (fp64)
    {
        uint64_t bits = (uint64_t)w[2 * k] | ((uint64_t)w[2 * k + 1] << 32);
        double d;
        memcpy(&d, &bits, sizeof(d));
        return d;
    }
    float f;
    memcpy(&f, &w[k], sizeof(f));
    return f;
}

inline void state_words(GLuint *w, int k, double x, bool fp64)
{
    if (fp64)
    {
        uint64_t bits;
        memcpy(&bits, &x, sizeof(bits));
        w[2 * k] = (GLuint)(bits & 0xFFFFFFFFu);
        w[2 * k + 1] = (GLuint)(bits >> 32);
    }
    else
    {
        float f = (float)x;
        memcpy(&w[k], &f, sizeof(f));
    }
}

inline std::vector<GLuint> read_uint_texture(GLuint tex, int width, int height)
{
    std::vector<GLuint> v((size_t)width * height * 4);
    glActiveTexture(GL_TEXTURE7);
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, v.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    return v;
}

// State set k of the engine's points, bottom row first.
inline std::vector<point_state> read_state(const struct render *s, int k, bool fp64)
{
    const struct points *p = &s->points;
    int n = p->width * p->height;
    std::vector<GLuint> z = read_uint_texture(p->state[k][0], p->width, p->height);
    std::vector<GLuint> dz = p->textures == 3 ? read_uint_texture(p->state[k][1], p->width,
                                                                  p->height)
                                              : std::vector<GLuint>((size_t)n * 4, 0);
    std::vector<GLuint> st = read_uint_texture(p->state[k][p->textures - 1], p->width, p->height);
    std::vector<point_state> out((size_t)n);
    for (int i = 0; i < n; ++i)
    {
        point_state &q = out[(size_t)i];
        q.z[0] = state_real(&z[4 * (size_t)i], 0, fp64);
        q.z[1] = state_real(&z[4 * (size_t)i], 1, fp64);
        q.dz[0] = state_real(&dz[4 * (size_t)i], 0, fp64);
        q.dz[1] = state_real(&dz[4 * (size_t)i], 1, fp64);
        q.n = st[4 * (size_t)i];
        q.status = st[4 * (size_t)i + 1] & 3u;
        q.glitches = st[4 * (size_t)i + 2];
        q.reference = st[4 * (size_t)i + 3];
    }
    return out;
}

// Overwrites state set k with `points` (one a pixel, bottom row first); the
// status word of a stopped point says it stopped at seeding.
inline void write_state(struct render *s, int k, const std::vector<point_state> &points, bool fp64)
{
    const struct points *p = &s->points;
    size_t n = points.size();
    std::vector<GLuint> z(n * 4, 0), dz(n * 4, 0), st(n * 4, 0);
    for (size_t i = 0; i < n; ++i)
    {
        const point_state &q = points[i];
        state_words(&z[4 * i], 0, q.z[0], fp64);
        state_words(&z[4 * i], 1, q.z[1], fp64);
        state_words(&dz[4 * i], 0, q.dz[0], fp64);
        state_words(&dz[4 * i], 1, q.dz[1], fp64);
        st[4 * i] = q.n;
        st[4 * i + 1] = q.status == status_live ? 0u : q.status | (0x3FFFFFFFu << 2);
        st[4 * i + 2] = q.glitches;
        st[4 * i + 3] = q.reference;
    }
    const std::vector<GLuint> *data[3] = {&z, &dz, &st};
    glActiveTexture(GL_TEXTURE7);
    for (int t = 0; t < p->textures; ++t)
    {
        const std::vector<GLuint> &d = t == p->textures - 1 ? st : *data[t];
        glBindTexture(GL_TEXTURE_2D, p->state[k][t]);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, p->width, p->height, GL_RGBA_INTEGER,
                        GL_UNSIGNED_INT, d.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
}

// The seed of column i (from the left) in view units, as the fill stores it.
inline float seed_x(int i, int width, int height)
{
    return (float)((2.0 * i + 1 - width) / height);
}

// The seed of row j (from the bottom) in view units.
inline float seed_y(int j, int height)
{
    return (float)((2.0 * j + 1 - height) / height);
}

} // namespace
