// Times whole direct-method renders (fill, seeding, every step until the pass
// converges) on a hidden window, reports the share of pixels proven interior,
// and optionally saves the colour image.
// Usage: bench_direct WIDTH HEIGHT RE IM RADIUS [OUT.ppm]
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "bench_context.h"
#include "direct.h"
#include "logging.h"
#include "render.h"
#include "shader.h"
#include "stopwatch.h"

// Saves level 0 of the texture bound to unit 0, which must be width x height, as the buffer is
// sized from these. Four bytes a pixel keep the rows free of padding under GL's default pack
// alignment. A file that can't be opened is reported and the run goes on.
static void write_ppm(const char *name, int width, int height)
{
    std::vector<unsigned char> v((size_t)width * height * 4);
    glActiveTexture(GL_TEXTURE0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, v.data());
    FILE *f = fopen(name, "wb");
    if (!f)
    {
        fprintf(stderr, "bench_direct: couldn't write %s\n", name);
        return;
    }
    fprintf(f, "P6\n%d %d\n255\n", width, height);
    // GL gives the bottom row first and PPM wants the top one first, so a height of 720 starts
    // with row 719.
    for (int j = height - 1; j >= 0; --j)
    {
        for (int i = 0; i < width; ++i)
        {
            // Drops alpha: pixel 2 of row 0 starts at byte 8, bytes 8 to 10 are written and 11 is
            // skipped.
            fwrite(&v[((size_t)j * width + i) * 4], 1, 3, f);
        }
    }
    fclose(f);
}

int main(int argc, char **argv)
{
    log_target = stderr;
    log_level = LOG_WARN;
    if (argc != 6 && argc != 7)
    {
        fprintf(stderr, "usage: %s WIDTH HEIGHT RE IM RADIUS [OUT.ppm]\n", argv[0]);
        return 1;
    }
    int width = atoi(argv[1]), height = atoi(argv[2]);
    if (width <= 0 || height <= 0)
    {
        fprintf(stderr, "bench_direct: bad size %sx%s\n", argv[1], argv[2]);
        return 1;
    }
    if (!glfwInit())
    {
        fprintf(stderr, "bench_direct: couldn't initialize glfw\n");
        return 1;
    }
    GLFWwindow *window = bench_context();
    if (!window)
    {
        fprintf(stderr, "bench_direct: no OpenGL 3.3 or 4.1 core context\n");
        glfwTerminate();
        return 1;
    }
    if (!render_size_supported(width, height, 1, 1))
    {
        glfwTerminate();
        return 1;
    }

    struct render_options o;
    render_options_init(&o);
    o.width = width;
    o.height = height;
    o.calculate_de = DE;
    o.sharpness = 0.01;
    mpfr_t cx, cy, r;
    mpfr_inits2(64, cx, cy, r, (mpfr_ptr)0);
    mpfr_set_str(cx, argv[3], 10, MPFR_RNDN);
    mpfr_set_str(cy, argv[4], 10, MPFR_RNDN);
    mpfr_set_str(r, argv[5], 10, MPFR_RNDN);
    render_options_set_location(&o, cx, cy, r);
    mpfr_clears(cx, cy, r, (mpfr_ptr)0);
    // The method isn't set by hand here; it is read once size and location are in the options, so
    // this test has to follow them.
    if (o.method == render_method_fpxx)
    {
        fprintf(stderr, "bench_direct: the view needs perturbation, not a direct method\n");
        glfwTerminate();
        return 1;
    }

    struct render s;
    // s has no initial values, so the flag gets a defined one before render_begin is called.
    s.begun = false;
    render_begin(&s);
    render_reshape(&s, width, height);
    render_options_copy(&s.options, &o);

    // Setup lies outside the timing, which runs from the fill to the end of the colouring.
    struct stopwatch *t = stopwatch_new();
    stopwatch_reset(t);
    fp32_fillc_do(&s.fp32_fillc, s.fbo, s.tex, s.tex2, width, height, 0);
    s.done = false;
    // Perturbation was turned away above, so the else branch is left with fp32.
    if (o.method == render_method_fp64)
    {
        fp64_start(&s);
    }
    else
    {
        fp32_start(&s);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
    int steps = 0;
    // The pointer is read afresh each turn, so a step may hand over to another function; the loop
    // ends once a step leaves it null. There is no limit on the number of steps.
    while (s.idle.f)
    {
        s.idle.f(&s);
        steps += 1;
    }
    fp32_colour_do(&s.fp32_colour, 64, 64, width, height, true, 0, 1.0f);
    // Without this wait the time would leave out work still queued.
    glFinish();
    double seconds = stopwatch_elapsed(t);
    // points marked interior (by the seeding test or by periodicity) left
    // the live list; the rest of the pixels escaped or were still iterating
    double proven = 100.0 * (double)s.proven_interior / ((double)width * (double)height);
    printf("%dx%d %s %s %s %s: %.3f s, %d steps, %.1f %% of pixels proven interior\n", width,
           height, render_method_name[o.method], argv[3], argv[4], argv[5], seconds, steps,
           proven);
    if (argc == 7)
    {
        // Saved after the stopwatch was read, so readback and file writing aren't timed, and
        // before render_end, while the texture still exists.
        write_ppm(argv[6], width, height);
    }
    stopwatch_delete(t);
    render_end(&s);
    render_options_end(&o);
    glfwTerminate();
    // Printed OpenGL errors make the exit status 1, even though the figures were printed.
    return opengl_error_printout_count ? 1 : 0;
}
