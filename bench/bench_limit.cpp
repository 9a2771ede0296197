// Sustained iterations per second of the whole pipeline of one method on one
// view, next to the platform's limit for the same arithmetic measured in the
// same run by a probe: a bare fragment-shader loop over the same number of
// pixels, with nothing but the iteration (no state textures, no bookkeeping).
// Usage: bench_limit fp32|fp64|fpxx WIDTH HEIGHT RE IM RADIUS [reference|plain|bla]
// Perturbation runs in one of three ways: "reference" (the default here) is
// the path with one reference per pass and the series approximation in front,
// "plain" the rebasing path with plain iterations only, both comparable with
// the probe, since every iteration counted is one the pipeline computed;
// "bla" is the program's default, the rebasing path with bilinear steps, where
// one step stands for many iterations: its figure is the iterations the pass
// covered a second, printed without a ratio to the probe.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "bench_context.h"
#include "direct.h"
#include "glsl.h"
#include "logging.h"
#include "perturb.h"
#include "points.h"
#include "render.h"
#include "shader.h"
#include "stopwatch.h"
#include "utility.h"

// z -> z^2 + c with its derivative and an escape test in every iteration,
// for a bounded c: every pixel runs all `iters` iterations. With PERIODICITY
// set, the second half also compares every value with the one saved at the
// middle, as the direct step does, so that the cost of that test shows.
static const char probe_direct[] = R"(
uniform int iters;
uniform real er2;
uniform real eps2;
layout(location = 0) out vec4 o;
void main()
{
  complex c = complex(-0.3, 0.0) + complex(gl_FragCoord.xy) * 1.0e-6;
  complex z = complex(0.0);
  complex dz = complex(0.0);
  complex saved = z;
  bool proven = false;
  for (int k = 0; k < iters; ++k)
  {
    dz = 2.0 * cmul(z, dz) + complex(1.0, 0.0);
    z = csqr(z) + c;
    real e = cmag2(z) - er2;
    if (!(e <= 0.0) || isnan(e))
    {
      break;
    }
#if PERIODICITY
    if (k == iters / 2 - 1)
    {
      saved = z;
    }
    else if (k >= iters / 2)
    {
      proven = proven || periodicity_returned(z, saved, eps2);
    }
#endif
  }
  o = vec4(float(z.x), float(z.y), float(dz.x), proven ? 1.0 : 0.0);
}
)";

// The perturbed iteration of the perturbation step with the glitch and
// escape tests, against an orbit in an integer texture at the iteration's
// index, or with CHUNK, as the step reads it: from a uniform block of one
// chunk at an index that is the same for every pixel. The first chunk of the
// orbit of -0.3 then repeats; every value of it is below 1/2 in modulus, so
// the deviations stay bounded all the same.
static const char probe_perturbed[] = R"(
uniform int iters;
uniform double er2;
uniform usampler2D orbit;
layout(std140) uniform orbit_chunk_block
{
  dvec4 orbit_chunk[FPXX_STEP_ITERS];
};
layout(location = 0) out vec4 o;
dvec2 fetch(int t)
{
  return complex_unpack(texelFetch(orbit, ivec2(t % 2048, t / 2048), 0));
}
void main()
{
  dvec2 c = dvec2(gl_FragCoord.xy) * 1.0e-12;
  dvec2 z = c;
  dvec2 dz = dvec2(0.0);
  uint error = 0u;
  for (int k = 0; k < iters; ++k)
  {
#if CHUNK
    dvec4 r = orbit_chunk[k & (FPXX_STEP_ITERS - 1)];
    dvec2 z0 = r.xy;
    dvec2 dz0 = r.zw;
#else
    dvec2 z0 = fetch(2 * k);
    dvec2 dz0 = fetch(2 * k + 1);
#endif
    double zz2 = cmag2(z0 + z);
    double e = zz2 - er2;
    if (zz2 < cmag2(z0) * 1.0e-6)
    {
      error += 1u;
    }
    if (!(e <= 0.0) || isnan(e))
    {
      break;
    }
    dz = 2.0 * (cmul(dz0, z) + cmul(dz, z) + cmul(dz, z0));
    z = 2.0 * cmul(z0, z) + csqr(z) + c;
  }
  o = vec4(float(z.x), float(z.y), float(dz.x), float(error));
}
)";

static double seconds_since(int64_t t0)
{
    int64_t t1 = counter_now();
    int64_t ticks = counter_frequency();
    return time_difference(&t1, &t0, &ticks);
}

// Iterations per second of the probe over width x height pixels; for the
// direct methods with the periodicity test when `periodicity` is set, for
// perturbation with the orbit read from a uniform block of one chunk when
// `chunk` is set, else from the texture.
static double probe_rate(enum render_method_t method, int width, int height, bool periodicity,
                         bool chunk = false)
{
    bool perturbed = method == render_method_fpxx;
    enum precision_t p = method == render_method_fp32 ? precision_single : precision_double;
    std::string source = std::string("#define PERIODICITY ") + (periodicity ? "1" : "0") + "\n" +
                         "#define CHUNK " + (chunk ? "1" : "0") + "\n" +
                         (perturbed ? probe_perturbed : probe_direct);
    GLuint program = compile_program_real("probe", p, points_vert, source.c_str());
    GLuint tex = 0, fbo = 0, orbit = 0, block = 0;
    glGenTextures(1, &tex);
    glActiveTexture(GL_TEXTURE7);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, NULL);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    GLenum buffers[1] = {GL_COLOR_ATTACHMENT0};
    glDrawBuffers(1, buffers);
    glViewport(0, 0, width, height);
    int iters = perturbed ? 2048 : 4096;
    if (perturbed)
    {
        // a bounded orbit, Z and dZ of P = -0.3, two texels an iteration
        std::vector<GLuint> words((size_t)2 * iters * 4);
        double zx = -0.3, zy = 0, dzx = 1, dzy = 0;
        for (int k = 0; k < iters; ++k)
        {
            double v[4] = {zx, zy, dzx, dzy};
            for (int q = 0; q < 4; ++q)
            {
                uint64_t b;
                memcpy(&b, &v[q], sizeof(b));
                words[(size_t)k * 8 + 2 * q] = (GLuint)(b & 0xFFFFFFFFu);
                words[(size_t)k * 8 + 2 * q + 1] = (GLuint)(b >> 32);
            }
            double ndx = 2 * (zx * dzx - zy * dzy) + 1, ndy = 2 * (zx * dzy + zy * dzx);
            double nzx = zx * zx - zy * zy - 0.3, nzy = 2 * zx * zy;
            zx = nzx;
            zy = nzy;
            dzx = ndx;
            dzy = ndy;
        }
        glGenTextures(1, &orbit);
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, orbit);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32UI, 2048, 2 * iters / 2048, 0, GL_RGBA_INTEGER,
                     GL_UNSIGNED_INT, words.data());
        // the first chunk of the same words, 32 bytes an iteration
        glGenBuffers(1, &block);
        glBindBuffer(GL_UNIFORM_BUFFER, block);
        glBufferData(GL_UNIFORM_BUFFER, (GLsizeiptr)256 * 32, words.data(), // FPXX_STEP_ITERS
                     GL_STATIC_DRAW);
        glBindBuffer(GL_UNIFORM_BUFFER, 0);
        glUniformBlockBinding(program, glGetUniformBlockIndex(program, "orbit_chunk_block"), 0);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, block);
    }
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "iters"), iters);
    uniform_real(p, glGetUniformLocation(program, "er2"), 524288.0 * log(2.0));
    // a threshold no orbit of the probe comes within: the test runs, never succeeds
    GLint eps2 = glGetUniformLocation(program, "eps2");
    if (eps2 >= 0)
    {
        uniform_real(p, eps2, 0.0);
    }
    if (perturbed)
    {
        glUniform1i(glGetUniformLocation(program, "orbit"), 3);
    }
    struct points quad;
    points_begin(&quad);
    points_reshape(&quad, width, height, tex, NULL, NULL);
    points_cover_all(&quad);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glUseProgram(program);
    // one warm-up draw compiles the shader variant; then the best of three
    points_draw(&quad);
    glFinish();
    double best = 1e30;
    for (int k = 0; k < 3; ++k)
    {
        int64_t t0 = counter_now();
        points_draw(&quad);
        glFinish();
        double t = seconds_since(t0);
        best = t < best ? t : best;
    }
    points_end(&quad);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
    if (orbit)
    {
        glDeleteTextures(1, &orbit);
    }
    if (block)
    {
        glDeleteBuffers(1, &block);
    }
    glDeleteProgram(program);
    return (double)width * height * iters / best;
}

int main(int argc, char **argv)
{
    log_target = stderr;
    log_level = LOG_WARN;
    const char *way = argc == 8 ? argv[7] : "reference";
    bool known = !strcmp(way, "reference") || !strcmp(way, "plain") || !strcmp(way, "bla");
    if ((argc != 7 && argc != 8) || !known)
    {
        fprintf(stderr,
                "usage: %s fp32|fp64|fpxx WIDTH HEIGHT RE IM RADIUS [reference|plain|bla]\n",
                argv[0]);
        return 1;
    }
    bool bla = !strcmp(way, "bla");
    enum render_method_t method = !strcmp(argv[1], "fp32")   ? render_method_fp32
                                  : !strcmp(argv[1], "fp64") ? render_method_fp64
                                                             : render_method_fpxx;
    int width = atoi(argv[2]), height = atoi(argv[3]);
    if (!glfwInit())
    {
        fprintf(stderr, "bench_limit: couldn't initialise GLFW\n");
        return 1;
    }
    GLFWwindow *window = bench_context();
    if (!window || (!FP64 && method != render_method_fp32))
    {
        fprintf(stderr, "bench_limit: no suitable OpenGL context\n");
        glfwTerminate();
        return 1;
    }

    struct render_options o;
    render_options_init(&o);
    o.width = width;
    o.height = height;
    o.win_width = width;
    o.win_height = height;
    mpfr_set_str(o.radius, argv[6], 10, MPFR_RNDN);
    mpfr_prec_t prec = precision_for_radius(o.radius);
    mpfr_set_prec(o.centerx, prec);
    mpfr_set_prec(o.centery, prec);
    mpfr_set_str(o.centerx, argv[4], 10, MPFR_RNDN);
    mpfr_set_str(o.centery, argv[5], 10, MPFR_RNDN);
    o.method = method;
    o.rebase = strcmp(way, "reference") != 0;
    o.bla = bla;
    // the program's defaults
    o.sharpness = 0.01;
    o.max_glitch = 0.02;

    struct render s;
    s.begun = false;
    render_begin(&s);
    render_reshape(&s, width, height);
    render_options_copy(&s.options, &o);
    // The first pass, step by step as the pass control runs it, without the
    // window polls in between; twice, timing the second, so that building
    // the programs is not counted. Views whose pass never converges stop
    // after a minute.
    int64_t t0 = 0;
    for (int run = 0; run < 2; ++run)
    {
        glFinish();
        t0 = counter_now();
        s.pass = 0;
        s.idle.f = fpX_start;
        while (s.idle.f && seconds_since(t0) < 60)
        {
            s.idle.f(&s);
        }
    }
    glFinish();
    double seconds = seconds_since(t0);
    // Iterations done: every point's count, less the skip of the series
    // approximation for perturbation; settled pixels of no pass count 0.
    int64_t iterations = 0;
    int skip = method == render_method_fpxx ? s.fpxx_approx.iters : 0;
    struct points *p = &s.points;
    std::vector<GLuint> st((size_t)width * height * 4);
    glActiveTexture(GL_TEXTURE7);
    glBindTexture(GL_TEXTURE_2D, p->state[p->current][p->textures - 1]);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, st.data());
    for (size_t k = 0; k < (size_t)width * height; ++k)
    {
        if ((st[4 * k + 1] & 3u) != 3u && st[4 * k] > (GLuint)skip)
        {
            iterations += st[4 * k] - skip;
        }
    }
    double rate = (double)iterations / seconds;
    // SIMD rasterisers run a fragment shader over groups of pixels at once
    // (llvmpipe: 8 lanes, 4 x 2 pixels, of each 4 x 4 block), and a group's
    // loop runs until its last lane is done: the share of the lanes' work
    // that was iterations, for groups of 4 x 2 and for whole 4 x 4 blocks,
    // bounds what any pipeline that iterates pixels in place can reach.
    double occupancy[2];
    for (int g = 0; g < 2; ++g)
    {
        int gh = g == 0 ? 2 : 4;
        double lanes = 0;
        for (int y0 = 0; y0 < height; y0 += gh)
        {
            for (int x0 = 0; x0 < width; x0 += 4)
            {
                GLuint most = 0;
                for (int y = y0; y < y0 + gh && y < height; ++y)
                {
                    for (int x = x0; x < x0 + 4 && x < width; ++x)
                    {
                        size_t k = (size_t)y * width + x;
                        GLuint n = (st[4 * k + 1] & 3u) != 3u && st[4 * k] > (GLuint)skip
                                       ? st[4 * k] - skip
                                       : 0;
                        most = n > most ? n : most;
                    }
                }
                lanes += 4.0 * gh * most;
            }
        }
        occupancy[g] = lanes > 0 ? (double)iterations / lanes : 1.0;
    }
    if (bla)
    {
        printf("%s %dx%d %s %s %s, rebasing with bilinear steps: pass 0 %.3f s, %.3g iterations "
               "covered, %.3g it/s covered",
               argv[1], width, height, argv[4], argv[5], argv[6], seconds, (double)iterations,
               rate);
    }
    else
    {
        // perturbation's step reads the orbit as the probe with CHUNK does
        double limit = probe_rate(method, width, height, false, method == render_method_fpxx);
        const char *path = method != render_method_fpxx ? ""
                           : o.rebase                   ? ", rebasing with plain iterations"
                                                        : ", one reference a pass";
        printf("%s %dx%d %s %s %s%s: pass 0 %.3f s, %.3g iterations, pipeline %.3g it/s, probe "
               "limit %.3g it/s, %.0f %% of the limit",
               argv[1], width, height, argv[4], argv[5], argv[6], path, seconds, (double)iterations,
               rate, limit, 100 * rate / limit);
    }
    printf("; lane occupancy %.0f %% in groups of 4 x 2 pixels, %.0f %% in 4 x 4",
           100 * occupancy[0], 100 * occupancy[1]);
    if (method == render_method_fpxx && !bla)
    {
        printf("; probe with the orbit in a texture %.3g it/s",
               probe_rate(method, width, height, false));
    }
    if (method != render_method_fpxx)
    {
        printf("; probe with the periodicity test %.3g it/s",
               probe_rate(method, width, height, true));
    }
    printf("\n");
    render_end(&s);
    render_options_end(&o);
    glfwTerminate();
    return 0;
}
