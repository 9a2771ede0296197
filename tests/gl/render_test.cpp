// Render record life: begin, reshape (sizes in 64 bits, out-of-memory report),
// end on zeroed and half-built records, the size limit check.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <string>

#include <gtest/gtest.h>

#include "../unit/capture.h"
#include "direct_helpers.h"
#include "gl_context.h"
#include "render.h"
#include "shader.h"

namespace
{

class Core33Fp32RenderRecord : public testing::Test
{
  protected:
    int errors_before = 0;
    void SetUp() override
    {
        errors_before = opengl_error_printout_count;
    }
    void TearDown() override
    {
        EXPECT_EQ(errors_before, opengl_error_printout_count) << "OpenGL errors were logged";
    }
};

TEST_F(Core33Fp32RenderRecord, ReshapeOfAFreshRecord)
{
    struct
    {
        int width, height;
        bool reshaped;
    } cases[] = {{128, 72, true}, {0, 0, false}, {1, 1, true}, {0, 5, true}};
    for (auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        struct render s;
        memset(&s, 0, sizeof(s));
        render_begin(&s);
        EXPECT_EQ(c.reshaped, render_reshape(&s, c.width, c.height));
        EXPECT_FALSE(s.out_of_memory);
        // nothing is allocated when nothing changed
        EXPECT_EQ(c.reshaped ? c.width : 0, s.points.width);
        EXPECT_EQ(c.reshaped ? c.height : 0, s.points.height);
        EXPECT_EQ(c.reshaped && c.width * c.height > 0, s.points.state[0][0] != 0);
        render_end(&s);
    }
}

TEST_F(Core33Fp32RenderRecord, BeginTwiceAndReshapeTwice)
{
    struct render s;
    memset(&s, 0, sizeof(s));
    render_begin(&s);
    EXPECT_TRUE(s.begun);
    EXPECT_EQ(524288.0 * log(2.0), s.escaperadius2);
    EXPECT_EQ(test_er2, s.escaperadius2);
    GLuint tex = s.tex, program = s.fp32_colour.program;
    render_begin(&s); // begun: nothing changes
    EXPECT_EQ(tex, s.tex);
    EXPECT_EQ(program, s.fp32_colour.program);
    // the textures are made again only for another size, whatever size the
    // options copied in last had: the start-up reshape and the first view
    // allocate once between them
    EXPECT_TRUE(render_reshape(&s, 8, 16));
    EXPECT_TRUE(render_reshape(&s, 16, 8));
    EXPECT_FALSE(render_reshape(&s, 16, 8));
    s.options.width = 8;
    s.options.height = 16;
    EXPECT_FALSE(render_reshape(&s, 16, 8));
    GLint w = 0, h = 0, format = 0;
    glActiveTexture(GL_TEXTURE1);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(16, w);
    EXPECT_EQ(8, h);
    EXPECT_EQ(GL_RGBA32F, format);
    render_end(&s);
    render_end(&s); // a second end is harmless
}

TEST_F(Core33Fp32RenderRecord, BufferSizesBeyondThirtyTwoBits)
{
    // 6000 x 6000 pixels need more bytes than an int holds
    struct render s;
    memset(&s, 0, sizeof(s));
    render_begin(&s);
    ASSERT_TRUE(render_reshape(&s, 6000, 6000));
    ASSERT_FALSE(s.out_of_memory);
    // 3 state textures of 16 bytes a set (one set in place, two in
    // ping-pong), result and seeds of 16, colour with its mipmaps, 16 bytes a
    // row of a 16 x 16 tile
    long long colour = 0;
    for (long long w = 6000, h = 6000;; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
    {
        colour += 4 * w * h;
        if (w == 1 && h == 1)
        {
            break;
        }
    }
    int sets = IN_PLACE ? 1 : 2;
    EXPECT_EQ(sets, s.points.sets);
    EXPECT_EQ((sets * 48LL + 32) * 6000 * 6000 + colour + 16LL * 375 * 6000,
              (long long)s.points.bytes);
    // exactly the textures counted exist, at their full size
    for (int k = 0; k < 2; ++k)
    {
        for (int t = 0; t < 3; ++t)
        {
            SCOPED_TRACE(testing::Message() << "set " << k << ", texture " << t);
            ASSERT_EQ(k < sets, s.points.state[k][t] != 0);
            if (k < sets)
            {
                GLint w = 0, h = 0, format = 0;
                glActiveTexture(GL_TEXTURE7);
                glBindTexture(GL_TEXTURE_2D, s.points.state[k][t]);
                glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
                glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
                glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
                glBindTexture(GL_TEXTURE_2D, 0);
                EXPECT_EQ(6000, w);
                EXPECT_EQ(6000, h);
                EXPECT_EQ(GL_RGBA32UI, format);
            }
        }
    }
    render_end(&s);
}

TEST_F(Core33Fp32RenderRecord, OutOfMemoryIsReported)
{
    struct render s;
    memset(&s, 0, sizeof(s));
    render_begin(&s);
    // Limit the address space to what is in use plus a little, so that the
    // driver cannot allocate the buffers.
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_AS, &saved));
    FILE *f = fopen("/proc/self/statm", "r");
    ASSERT_TRUE(f);
    unsigned long pages = 0;
    ASSERT_EQ(1, fscanf(f, "%lu", &pages));
    fclose(f);
    struct rlimit tight = saved;
    tight.rlim_cur = pages * 4096UL + (256UL << 20);
    ASSERT_EQ(0, setrlimit(RLIMIT_AS, &tight));
    std::string log = capture_log(LOG_WARN, [&]() { render_reshape(&s, 8000, 8000); });
    ASSERT_EQ(0, setrlimit(RLIMIT_AS, &saved));
    EXPECT_TRUE(s.out_of_memory);
    // 80 bytes a pixel in place, 128 in two sets, beside the colour and tiles
    EXPECT_EQ(IN_PLACE ? "FATAL\tcouldn't allocate GPU memory for a 8000x8000 image (5525332856 "
                         "bytes of textures)\n"
                       : "FATAL\tcouldn't allocate GPU memory for a 8000x8000 image (8597332856 "
                         "bytes of textures)\n",
              log);
    // a size that fits clears the flag
    EXPECT_TRUE(render_reshape(&s, 64, 36));
    EXPECT_FALSE(s.out_of_memory);
    render_end(&s);
}

TEST_F(Core33Fp32RenderRecord, EndIsSafeOnZeroedAndHalfBuiltRecords)
{
    struct render zero;
    memset(&zero, 0, sizeof(zero));
    render_end(&zero);
    render_end(&zero);

    // as if begin had stopped after the textures
    struct render half;
    memset(&half, 0, sizeof(half));
    glGenTextures(1, &half.tex);
    glGenFramebuffers(1, &half.fbo);
    half.fp32_fillc.program = glCreateProgram();
    render_end(&half);
    EXPECT_EQ(0u, half.tex);
    EXPECT_EQ(0u, half.fbo);
    EXPECT_EQ(0u, half.fp32_fillc.program);
}

TEST_F(Core33Fp32RenderRecord, ImageSizeLimit)
{
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    GLint viewport[2];
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    limit = std::min(limit, std::min(viewport[0], viewport[1]));
    // The hint splits the image into tiles within the limit, as many more
    // as a tiled run needs.
    char wide[80], tall[80];
    snprintf(wide, sizeof(wide), "--tile 2x1 --size %dx10", (limit + 2) / 2);
    snprintf(tall, sizeof(tall), "--tile 3x4 --size 10x%d", (limit + 2) / 2);
    struct
    {
        int width, height, tiled_cols, tiled_rows;
        const char *hint; // null: supported
    } cases[] = {{128, 72, 1, 1, NULL},
                 {limit, limit, 1, 1, NULL},
                 {limit + 1, 10, 1, 1, wide},
                 {10, limit + 1, 3, 2, tall}};
    for (auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        bool ok = true;
        std::string log = capture_log(LOG_WARN, [&]() {
            ok = render_size_supported(c.width, c.height, c.tiled_cols, c.tiled_rows);
        });
        EXPECT_EQ(!c.hint, ok);
        if (!c.hint)
        {
            EXPECT_EQ("", log);
        }
        else
        {
            char want[300];
            snprintf(want, sizeof(want),
                     "FATAL\timage size %dx%d exceeds the GPU's texture size limit of %d: render "
                     "it in tiles, e.g. %s\n",
                     c.width, c.height, limit, c.hint);
            EXPECT_EQ(want, log);
        }
    }
}

TEST_F(Core33Fp32RenderRecord, PrintLocationLogsTheView)
{
    struct render s;
    engine_open(&s, true, 16, 8, "-0.75", "0.125", "1.5", render_method_fp32);
    std::string log = capture_log(LOG_DEBUG, [&]() { printlocation(&s, "fp32"); });
    EXPECT_EQ("NOTICE\t-7.5000000000000000e-01 +\nNOTICE\t1.2500000000000000e-01 i\n"
              "NOTICE\t1.5000000000000000e+00 @\nNOTICE\tfp32 rendering\n",
              log);
    engine_close(&s);
}

} // namespace
