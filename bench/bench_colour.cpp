// Cost of the colouring stage at display: the raw channels of an EXR the
// program wrote are coloured again and again on the program's own headless
// context, in several looks, and the median time of one colouring (and of
// adding one anti-aliasing sample) is printed.
// Usage: bench_colour FILE.exr [REPEATS]
#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

#include "context.h"
#include "glsl.h"
#include "logging.h"
#include "recolour.h"
#include "record_exr.h"
#include "shader.h"
#include "stopwatch.h"

// Sorts its own copy, so the caller's times keep their order, and returns the element at size / 2:
// of 30 times the 16th smallest, the upper of the two middle ones, with no averaging. One slow
// draw moves a median far less than it would a mean. The vector must hold at least one value.
static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int main(int argc, char **argv)
{
    log_target = stderr;
    log_level = LOG_WARN;
    if (argc < 2)
    {
        fprintf(stderr, "usage: bench_colour FILE.exr [REPEATS]\n");
        return 1;
    }
    int repeats = argc > 2 ? atoi(argv[2]) : 30;
    struct exr_image image;
    if (!record_exr_read(argv[1], &image))
    {
        return 1;
    }
    struct context window;
    memset(&window, 0, sizeof(window));
    if (!context_begin(&window, false, 16, 16))
    {
        return 1;
    }
    struct recolour r;
    if (!recolour_begin(&r, image.width, image.height))
    {
        return 1;
    }
    printf("colouring %dx%d on %s\n", image.width, image.height,
           (const char *)glGetString(GL_RENDERER));
    // Palette, method and slope of a row go into the colour settings, while glitches is handed to
    // the draw call itself.
    struct look
    {
        const char *name, *palette;
        enum colour_method method;
        double slope;
        bool glitches;
    } looks[] = {
        {"grey (default)", "grey", colour_smooth, 0, false},
        {"lantern, smooth", "lantern", colour_smooth, 0, false},
        {"fire, slope shading", "fire", colour_smooth, 0.8, false},
        {"ocean, field lines", "ocean", colour_fieldlines, 0, false},
        {"zebra, decomposition", "zebra", colour_decomposition, 0, false},
        {"sunset, slope, glitch display", "sunset", colour_smooth, 0.8, true},
    };
    // the upload of the raw channels happens once; the display colours only
    recolour_do(&r, image.result, &r.colour.look, 0, false, NULL);
    struct stopwatch *watch = stopwatch_new();
    for (const look &l : looks)
    {
        // Every look starts from the values of colour_init and changes three things, so nothing
        // carries over from the row before.
        struct colour c;
        colour_init(&c);
        palette_builtin(&c.palette, l.palette);
        c.method = l.method;
        c.slope = l.slope;
        fp32_colour_set(&r.colour, &c);
        std::vector<double> t;
        // The first two turns are drawn but not recorded, which keeps one-time costs after a
        // change of settings out of the median: 30 repeats make 32 draws and 30 times.
        for (int k = 0; k < repeats + 2; ++k)
        {
            // Waits for earlier GL work to end, so that it isn't counted here. The glFinish after
            // the draw is needed as well, since GL calls may return before their work is done and
            // the stopwatch would then read only the time to queue it.
            glFinish();
            stopwatch_reset(watch);
            fp32_colour_image(&r.colour, image.width, image.height, true, l.glitches, 1.0f);
            glFinish();
            if (k >= 2)
            {
                t.push_back(stopwatch_elapsed(watch) * 1000);
            }
        }
        printf("  %-32s %7.2f ms (median of %d)\n", l.name, median(t), repeats);
    }
    // Perturbation images may have glitched pixels: the program that masks them.
    {
        // Keeps the settings of colour_init and leaves glitch display off, so that this figure set
        // beside the plain grey one shows what the masking program costs.
        struct colour c;
        colour_init(&c);
        fp32_colour_set(&r.colour, &c);
        fp32_colour_masking(&r.colour, true);
        std::vector<double> t;
        for (int k = 0; k < repeats + 2; ++k)
        {
            glFinish();
            stopwatch_reset(watch);
            fp32_colour_image(&r.colour, image.width, image.height, true, false, 1.0f);
            glFinish();
            if (k >= 2)
            {
                t.push_back(stopwatch_elapsed(watch) * 1000);
            }
        }
        printf("  %-32s %7.2f ms (median of %d)\n", "grey, glitch masking program", median(t),
               repeats);
        // Puts the masking switch back to off, so that r.colour goes into the later timings
        // without it.
        fp32_colour_masking(&r.colour, false);
    }
    // The platform's floor: a program that only reads each texel of the
    // result texture and writes one colour, drawn the same way.
    static const char floor_frag[] = "uniform sampler2D ida0;\n"
                                     "layout(location = 0, index = 0) out vec4 c;\n"
                                     "void main()\n"
                                     "{\n"
                                     "  c = vec4(texelFetch(ida0, ivec2(gl_FragCoord.xy), 0).xxx, 1.0);\n"
                                     "}\n";
    // Shares the vertex shader with the colouring, so the floor differs from it in the fragment
    // work.
    GLuint floor_program = compile_program("floor", fp32_colour_vert, NULL, floor_frag);
    glUseProgram(floor_program);
    // The sampler reads texture unit 1, where the result texture must already be bound, as nothing
    // here binds it. glUniform1i acts on the program in use, hence the glUseProgram before it; the
    // value stays with the program, so the loop needn't set it again.
    glUniform1i(glGetUniformLocation(floor_program, "ida0"), 1);
    glUseProgram(0);
    std::vector<double> f;
    for (int k = 0; k < repeats + 2; ++k)
    {
        glFinish();
        stopwatch_reset(watch);
        // Target, viewport, program and vertex array are set inside the timed span, so the floor
        // holds the setup of a draw too.
        glBindFramebuffer(GL_FRAMEBUFFER, r.colour.fbo);
        glViewport(0, 0, image.width, image.height);
        glUseProgram(floor_program);
        glBindVertexArray(r.colour.vao);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindVertexArray(0);
        glUseProgram(0);
        glFinish();
        if (k >= 2)
        {
            f.push_back(stopwatch_elapsed(watch) * 1000);
        }
    }
    printf("  %-32s %7.2f ms (median of %d)\n", "floor: read a texel, write it", median(f),
           repeats);
    glDeleteProgram(floor_program);
    std::vector<double> t;
    for (int k = 0; k < repeats + 2; ++k)
    {
        glFinish();
        stopwatch_reset(watch);
        // The flag is true on the first turn only, so the sum isn't restarted after the warm-up
        // turns, and the resolve gets the number of samples added so far: 5 on turn k = 4.
        fp32_colour_accumulate(&r.colour, image.width, image.height, k == 0);
        fp32_colour_resolve(&r.colour, image.width, image.height, k + 1);
        glFinish();
        if (k >= 2)
        {
            t.push_back(stopwatch_elapsed(watch) * 1000);
        }
    }
    printf("  %-32s %7.2f ms (median of %d)\n", "one sample added and resolved", median(t),
           repeats);
    // The GL objects held by r go before the context they belong to.
    stopwatch_delete(watch);
    recolour_end(&r);
    context_end(&window);
    record_exr_image_free(&image);
    return 0;
}
