// Times whole perturbation renders (every pass until the reference finder is
// content) on a hidden window, with the time spent in the reference orbit and
// in the series approximation. Figures to track, not a test.
// Usage: bench_perturb WIDTH HEIGHT RE IM RADIUS [SERIES(0|1)]
#include <stdio.h>
#include <stdlib.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "bench_context.h"
#include "find_ref.h"
#include "image.h"
#include "logging.h"
#include "perturb.h"
#include "ref_set.h"
#include "render.h"
#include "shader.h"
#include "stopwatch.h"
#include "utility.h"

// Checks the arguments, opens the context, then drives the renderer by hand, with no event loop.
// Within a pass the renderer's idle function is called until it is gone, and find_ref then judges
// the references gathered in the render's state; its outcome and all_done decide whether another
// pass follows. One stopwatch spans the passes and the final colouring, while the reference and
// series seconds are read from fields of the render. Bad input, an unsupported context or size, or
// a view that selects another method ends with status 1 and no timing.
int main(int argc, char **argv)
{
    log_target = stderr;
    log_level = LOG_WARN;
    if (argc != 6 && argc != 7)
    {
        fprintf(stderr, "usage: %s WIDTH HEIGHT RE IM RADIUS [SERIES(0|1)]\n", argv[0]);
        return 1;
    }
    int width = atoi(argv[1]), height = atoi(argv[2]);
    bool series = argc == 7 ? atoi(argv[6]) != 0 : true;
    if (width <= 0 || height <= 0)
    {
        fprintf(stderr, "bench_perturb: bad size %sx%s\n", argv[1], argv[2]);
        return 1;
    }
    mpfr_t cx, cy, r;
    mpfr_inits2(53, cx, cy, r, (mpfr_ptr)0);
    if (mpfr_set_str(r, argv[5], 10, MPFR_RNDN) != 0 || !radius_is_valid(r))
    {
        fprintf(stderr, "bench_perturb: bad radius %s\n", argv[5]);
        mpfr_clears(cx, cy, r, (mpfr_ptr)0);
        return 1;
    }
    // The radius had to be parsed first, since it decides the centre's bits. mpfr_set_prec
    // discards the value held, so it comes before the parse; digits lost at 53 bits could not be
    // won back later.
    mpfr_set_prec(cx, precision_for_radius(r));
    mpfr_set_prec(cy, precision_for_radius(r));
    if (mpfr_set_str(cx, argv[3], 10, MPFR_RNDN) != 0 ||
        mpfr_set_str(cy, argv[4], 10, MPFR_RNDN) != 0)
    {
        fprintf(stderr, "bench_perturb: bad centre %s %s\n", argv[3], argv[4]);
        mpfr_clears(cx, cy, r, (mpfr_ptr)0);
        return 1;
    }
    if (!glfwInit())
    {
        fprintf(stderr, "bench_perturb: couldn't initialize glfw\n");
        mpfr_clears(cx, cy, r, (mpfr_ptr)0);
        return 1;
    }
    GLFWwindow *window = bench_context();
    if (!window || !FP64)
    {
        fprintf(stderr, "bench_perturb: perturbation needs an OpenGL 4.1 core context\n");
        glfwTerminate();
        mpfr_clears(cx, cy, r, (mpfr_ptr)0);
        return 1;
    }
    if (!render_size_supported(width, height, 1, 1))
    {
        glfwTerminate();
        mpfr_clears(cx, cy, r, (mpfr_ptr)0);
        return 1;
    }

    struct render_options o;
    render_options_init(&o);
    o.width = width;
    o.height = height;
    o.calculate_de = DE;
    o.series_approx = series;
    o.max_glitch = 0.02;
    o.sharpness = 0.01;
    render_options_set_location(&o, cx, cy, r);
    mpfr_clears(cx, cy, r, (mpfr_ptr)0);
    if (o.method != render_method_fpxx)
    {
        fprintf(stderr, "bench_perturb: the view is not deep enough for perturbation\n");
        render_options_end(&o);
        glfwTerminate();
        return 1;
    }

    struct render s;
    s.begun = false;
    render_begin(&s);
    render_reshape(&s, width, height);
    render_options_copy(&s.options, &o);

    // Started after the setup, so creating the context and the render is not counted.
    struct stopwatch *t = stopwatch_new();
    stopwatch_reset(t);
    int steps = 0;
    enum find_ref_t outcome = find_ref_failure;
    for (s.pass = 0; s.pass < 1000; ++s.pass)
    {
        fp32_fillc_do(&s.fp32_fillc, s.fbo, s.tex, s.tex2, width, height, s.pass);
        s.done = false;
        fpxx_start(&s);
        glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
        // The pointer is read afresh before each call, so the pass ends when idle.f has become
        // null.
        while (s.idle.f)
        {
            s.idle.f(&s);
            steps += 1;
        }
        outcome = find_ref(s.refs, width, height, o.centerx, o.centery, o.radius, o.max_glitch);
        // Success here means another pass is wanted; any other outcome, or all_done, ends the
        // render.
        if (outcome != find_ref_success || s.all_done)
        {
            break;
        }
    }
    // A break skips the increment, so pass is still the index of the last pass: leaving during
    // pass 0 counts as 1.
    int passes = s.pass + 1;
    fp32_colour_do(&s.fp32_colour, 64, 64, width, height, true, 0, 1.0f);
    // GL only queues commands; without waiting here the stopwatch could be read before the GPU had
    // finished.
    glFinish();
    double seconds = stopwatch_elapsed(t);
    double iterations = 0, exterior = 0, interior = 0, glitch = 0;
    image_result(width, height, &iterations, &exterior, &interior, &glitch);
    printf("%dx%d %s %s %s series %s: %.3f s, %d passes, %d steps, reference orbit %.3f s, "
           "series approximation %.3f s, glitched %.4f%%, max iterations %.0f\n",
           width, height, argv[3], argv[4], argv[5], series ? "on" : "off", seconds, passes, steps,
           s.fpxx_step.reference_seconds, s.fpxx_approx.approx_seconds, glitch, iterations);
    stopwatch_delete(t);
    if (s.refs)
    {
        ref_set_delete(s.refs);
        s.refs = NULL;
    }
    // Must come before glfwTerminate, which destroys the context that GL objects belong to.
    render_end(&s);
    render_options_end(&o);
    glfwTerminate();
    return opengl_error_printout_count ? 1 : 0;
}
