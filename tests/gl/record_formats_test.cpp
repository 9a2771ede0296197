// PNG and EXR writers on a real context: the files read back by libpng and
// OpenEXR hold exactly the colour image and the result texture, with the
// metadata; a rendered pass's iteration counts survive the EXR unchanged and
// agree with a CPU loop; failed writes are reported.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../e2e/image_readers.h"
#include "../unit/capture.h"
#include "direct_helpers.h"
#include "gl_context.h"
#include "logging.h"
#include "metadata.h"
#include "record.h"
#include "shader.h"

namespace {

// RGBA8 texels, bottom row first, every byte value somewhere.
std::vector<unsigned char> colour_pattern(int width, int height)
{
    std::vector<unsigned char> t((size_t)width * height * 4);
    for (size_t k = 0; k < t.size(); ++k)
    {
        // With k * 7 alone the bytes would repeat after 256 bytes, or 64 texels, so the rows of a
        // 128 wide image would be identical and a swapped row would go unnoticed. The k / 5 term
        // moves the next row, 512 bytes on, by 102 or 103.
        t[k] = (unsigned char)(k * 7 + k / 5);
    }
    return t;
}

// Result texels, bottom row first: the values the escape and seeding stages
// leave, -1 for pixels not escaped, NaN, negative and positive glitch counts.
std::vector<float> result_pattern(int width, int height)
{
    std::vector<float> t((size_t)width * height * 4);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            float *p = &t[((size_t)y * width + x) * 4];
            bool inside = (x + y) % 5 == 0;
            // The count has a fraction and grows mostly with y, so a wrong row or a rounded value
            // shows: x = 1, y = 2 gives 1 + 0.37 + 2000.5 = 2001.87.
            p[0] = inside ? -1.0f : 1.0f + x * 0.37f + y * 1000.25f;
            p[1] = inside ? 0.0f : 1e-3f * (float)(x + 1) * (float)(y + 2);
            p[2] = (float)((x - y) * 0.01);
            // The remainder runs from 0 to 6, so the stored values run from -3 to 3.
            p[3] = (float)((x * 3 + y) % 7 - 3);
        }
    }
    // Index 4 is the count of the second texel, which a 1x1 image with its four floats does not
    // have.
    if (t.size() >= 8)
    {
        t[4] = NAN; // a NaN count must pass through unchanged
    }
    return t;
}

bool same_bits(float a, float b)
{
    // Comparing the bytes lets a NaN match itself, which == would refuse, and tells 0.0 from -0.0.
    return memcmp(&a, &b, sizeof(float)) == 0;
}

// A metadata block whose two switches decide the EXR's channel set, with a
// file name beyond ASCII and a value that looks like a format.
std::string comment_with(bool de, bool perturb)
{
    // The first line is the title, the others are a key, a space and the value. The hex escapes
    // end only because 't' and '.' are not hex digits; a letter from a to f in their place would
    // be swallowed. The value of "odd" would come out changed if a writer passed it as a printf
    // format.
    return std::string("# orbitlantern -1.5e+00 + 2.5e-01 i @ 1.0e-13\n# software orbitlantern\n"
                       "# calc.perturb ") +
           (perturb ? "yes" : "no") + "\n# calc.distanceestimate " + (de ? "yes" : "no") +
           "\n# filename vue_\xc3\xa9t\xc3\xa9.kfr\n# odd %s%n 100%\n";
}

// The colour image on unit 0 and a result texture on unit 1, and a scratch
// directory; every test leaves the GL error counter where it found it.
class Core33RecordFormats : public testing::Test {
  protected:
    GLuint tex[2] = {0, 0};
    int errors_before = 0;
    std::string dir;
    struct record rec;
    void SetUp() override
    {
        errors_before = opengl_error_printout_count;
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/record_formats_XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        record_begin(&rec);
        glGenTextures(2, tex);
    }
    void upload(const std::vector<unsigned char> &colour, const std::vector<float> &result,
                int width, int height)
    {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex[0]);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     colour.data());
        // Puts back GL's default alignment. Rows of four-byte texels are packed the same way under
        // 1 and 4.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, tex[1]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT,
                     result.data());
        // Leaves a unit active that is neither of the two in use, so that the later check for unit
        // 0 after record_do can fail if the writer does not select it.
        glActiveTexture(GL_TEXTURE2);
        // A fatal assertion in a helper returns from the helper only; the calling test goes on.
        ASSERT_EQ(GL_NO_ERROR, glGetError());
    }
    void TearDown() override
    {
        record_end(&rec);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(2, tex);
        EXPECT_EQ(GL_NO_ERROR, glGetError());
        EXPECT_EQ(errors_before, opengl_error_printout_count);
        // The tests leave their image files in the directory, so it is removed with its contents.
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(0, system(cmd.c_str()));
    }
};

} // namespace

TEST_F(Core33RecordFormats, ExrHoldsTheResultTextureAndTheColour)
{
    // The cases cover all four combinations of the two switches, with odd sizes among them. In the
    // 1x1 image the only texel has x + y = 0 and so is one that has not escaped, with count -1.
    struct
    {
        int width, height;
        bool de, perturb;
    } cases[] = {{3, 5, true, true},
                 {321, 7, false, false},
                 {1, 1, true, true},
                 {128, 72, false, true},
                 {17, 40, true, false}};
    rec.format = record_exr;
    for (auto &c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " de " << c.de << " perturb " << c.perturb);
        std::vector<unsigned char> colour = colour_pattern(c.width, c.height);
        std::vector<float> result = result_pattern(c.width, c.height);
        upload(colour, result, c.width, c.height);
        std::string comment = comment_with(c.de, c.perturb);
        // The cases share one name, so from the second on the writer has to replace a file of
        // another size.
        std::string name = dir + "/image.exr";
        captured_log log(LOG_DEBUG);
        record_do(&rec, name.c_str(), c.width, c.height, comment.c_str());
        // The whole log is compared at debug level, so an additional warning fails the test as
        // well.
        EXPECT_EQ("NOTICE\tsaved: " + name + "\n", log.str());
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        EXPECT_EQ(GL_TEXTURE0, active) << "unit 0 is left active";

        exr_image_file exr = read_exr(name);
        ASSERT_TRUE(exr.ok) << exr.error;
        ASSERT_EQ(c.width, exr.width);
        ASSERT_EQ(c.height, exr.height);
        std::vector<std::string> want = {"B", "G", "R", "angle", "iters"};
        if (c.de)
        {
            want.push_back("de");
        }
        if (c.perturb)
        {
            want.push_back("glitch");
        }
        // The vectors are compared in order. Byte order puts capitals first: B, G, R, angle, de,
        // glitch, iters.
        std::sort(want.begin(), want.end());
        std::vector<std::string> got;
        for (auto &ch : exr.channel_types)
        {
            got.push_back(ch.first);
        }
        EXPECT_EQ(want, got);
        const char *colours[] = {"R", "G", "B"};
        // The position in this list is also the component of the result texel that the channel
        // must hold, so the order matters.
        const char *raw[] = {"iters", "de", "angle", "glitch"};
        size_t bad = 0;
        for (int row = 0; row < c.height; ++row)
        {
            // GL stores the bottom row first and the file the top row first: at height 5, file row
            // 0 is texture row 4.
            int y = c.height - 1 - row; // texture row shown as this file row
            for (int x = 0; x < c.width; ++x)
            {
                size_t file = (size_t)row * c.width + x, texel = (size_t)y * c.width + x;
                for (int k = 0; k < 3; ++k)
                {
                    // The file's colour is linear light; converted back to sRGB it must give the
                    // exact byte of the texture, with no tolerance. Alpha is not compared.
                    int byte = linear_to_srgb_byte(exr.channels[colours[k]][file]);
                    bad += byte != colour[texel * 4 + k];
                }
                for (int k = 0; k < 4; ++k)
                {
                    // Channels switched off in this case are passed over here, since indexing them
                    // by name would yield an empty list of samples. Their absence was checked
                    // against the wanted names above.
                    if (exr.channels.count(raw[k]))
                    {
                        bad += !same_bits(exr.channels[raw[k]][file], result[texel * 4 + k]);
                    }
                }
            }
        }
        // Mismatches are counted and checked once, so a broken writer gives one failure per image
        // and not one per sample.
        EXPECT_EQ(0u, bad);
        EXPECT_EQ("orbitlantern -1.5e+00 + 2.5e-01 i @ 1.0e-13", exr.strings["comments"]);
        EXPECT_EQ("vue_\xc3\xa9t\xc3\xa9.kfr", exr.strings["filename"]);
        EXPECT_EQ("orbitlantern", exr.strings["software"]);
        EXPECT_EQ(c.perturb ? "yes" : "no", exr.strings["calc.perturb"]);
        // Only the first space separates key from value; the one before "100%" belongs to the
        // value.
        EXPECT_EQ("%s%n 100%", exr.strings["odd"]);
    }
}

TEST_F(Core33RecordFormats, PngHoldsTheColourAndTheText)
{
    rec.format = record_png;
    for (bool perturb : {false, true})
    {
        for (auto size : {std::make_pair(3, 5), std::make_pair(321, 7), std::make_pair(1, 1)})
        {
            int w = size.first, h = size.second;
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            std::vector<unsigned char> colour = colour_pattern(w, h);
            upload(colour, result_pattern(w, h), w, h);
            std::string name = dir + "/image.png";
            std::string comment = comment_with(true, perturb);
            captured_log log(LOG_DEBUG);
            record_do(&rec, name.c_str(), w, h, comment.c_str());
            EXPECT_EQ("NOTICE\tsaved: " + name + "\n", log.str());
            png_image_file png = read_png(name);
            ASSERT_TRUE(png.ok);
            ASSERT_EQ(w, png.width);
            ASSERT_EQ(h, png.height);
            size_t bad = 0;
            for (int row = 0; row < h; ++row)
            {
                for (int x = 0; x < w; ++x)
                {
                    for (int k = 0; k < 3; ++k)
                    {
                        // The file has three bytes per pixel and the texture four, and the rows
                        // run in opposite directions.
                        bad += png.pixels[((size_t)row * w + x) * 3 + k] !=
                               colour[((size_t)(h - 1 - row) * w + x) * 4 + k];
                    }
                }
            }
            EXPECT_EQ(0u, bad);
            // Fatal, because the next lines index the first two entries.
            ASSERT_GE(png.texts.size(), 2u);
            EXPECT_EQ("Software", png.texts[0].first);
            EXPECT_EQ("orbitlantern", png.texts[0].second);
            EXPECT_EQ("Title", png.texts[1].first);
            // The title is the first line of the block without its prefix and without the
            // program's name.
            EXPECT_EQ("-1.5e+00 + 2.5e-01 i @ 1.0e-13", png.texts[1].second);
            EXPECT_EQ("orbitlantern", png_chunk_text(png, "software"));
            EXPECT_EQ(perturb ? "yes" : "no", png_chunk_text(png, "calc.perturb"));
            EXPECT_EQ("vue_\xc3\xa9t\xc3\xa9.kfr", png_chunk_text(png, "filename"));
            EXPECT_EQ("%s%n 100%", png_chunk_text(png, "odd"));
            // Comment: the whole block without the line prefixes.
            std::string plain;
            for (size_t pos = 0; pos < comment.size();)
            {
                size_t end = comment.find('\n', pos);
                // Skips the two characters "# " and takes the text up to the newline. The loop
                // relies on a newline at the end of the last line too: without one, find returns
                // npos, and npos + 1 wraps to 0 and starts over.
                plain += comment.substr(pos + 2, end - pos - 2) + "\n";
                pos = end + 1;
            }
            EXPECT_EQ(plain, png_chunk_text(png, "Comment"));
        }
    }
}

TEST_F(Core33RecordFormats, FailedWritesAreErrors)
{
    std::vector<unsigned char> colour = colour_pattern(3, 2);
    // One upload serves both formats, as the textures are only read from here on.
    upload(colour, result_pattern(3, 2), 3, 2);
    for (enum record_format f : {record_png, record_exr})
    {
        SCOPED_TRACE(record_format_name(f));
        rec.format = f;
        std::string missing = dir + "/no/such/dir/x." + record_format_name(f);
        struct
        {
            std::string name;
            std::string expected;
        } cases[] = {
            {missing, "ERROR\tcouldn't open output file: " + missing + "\n"},
            // A directory cannot be opened for writing, even by root.
            {dir, "ERROR\tcouldn't open output file: " + dir + "\n"},
            // Every write to this device fails for lack of space.
            {"/dev/full", "ERROR\terror writing to file: /dev/full\n"},
        };
        for (auto &c : cases)
        {
            captured_log log(LOG_ERROR);
            record_do(&rec, c.name.c_str(), 3, 2, "# orbitlantern 0 + 0 i @ 1\n");
            EXPECT_EQ(c.expected, log.str());
        }
        // The device is still there: a failed write removes nothing.
        struct stat st;
        ASSERT_EQ(0, stat("/dev/full", &st));
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        // The same record is used again after three failures, which shows that a failed write does
        // not stop the next one from succeeding.
        std::string name = dir + "/after." + record_format_name(f);
        captured_log log(LOG_DEBUG);
        record_do(&rec, name.c_str(), 3, 2, "# orbitlantern 0 + 0 i @ 1\n");
        EXPECT_EQ("NOTICE\tsaved: " + name + "\n", log.str());
    }
}

namespace {

// Renders one direct pass, colours it, saves it as EXR and compares the file's
// iteration, distance and angle channels with the result texture bit for bit,
// and the iteration counts with a CPU loop where rounding cannot move them.
void expect_exr_of_pass(enum render_method_t method, const char *cx, const char *cy, const char *r)
{
    // Taken before the engine opens and compared after it closes, so errors from setting up and
    // tearing down count too.
    int errors_before = opengl_error_printout_count;
    const int w = 128, h = 72;
    struct render s;
    engine_open(&s, true, w, h, cx, cy, r, method);
    engine_run_pass(&s);
    ASSERT_TRUE(s.done);
    fp32_colour_do(&s.fp32_colour, 64, 64, w, h, true, false, 1.0f);
    // Read back before the file is written, so the file is compared with the texture as the pass
    // left it.
    std::vector<float> res = read_result(w, h);
    std::vector<float> seeds = read_seeds(w, h);
    char *comment = collect_metadata_to_string("# ", &s.options, NULL, NULL, 0);
    char tmpl[] = "/tmp/record_pass_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    std::string name = std::string(tmpl) + "/pass.exr";
    struct record rec;
    record_begin(&rec);
    rec.format = record_exr;
    {
        captured_log log(LOG_NOTICE);
        record_do(&rec, name.c_str(), w, h, comment);
        EXPECT_EQ("NOTICE\tsaved: " + name + "\n", log.str());
    }
    record_end(&rec);
    free(comment);
    exr_image_file exr = read_exr(name);
    // The image is in memory by now; removing the file before the assertions leaves nothing behind
    // when one of them returns early.
    unlink(name.c_str());
    rmdir(tmpl);
    ASSERT_TRUE(exr.ok) << exr.error;
    EXPECT_EQ(0u, exr.channel_types.count("glitch")) << "direct methods have no glitch channel";
    double rad = mpfr_get_d(s.options.radius, MPFR_RNDN);
    double x0 = mpfr_get_d(s.options.centerx, MPFR_RNDN);
    double y0 = mpfr_get_d(s.options.centery, MPFR_RNDN);
    // Pixels per unit of the plane, as the height spans two radii: 72 / 3 = 24 for radius 1.5.
    double pxs = h / (2 * rad);
    int differing = 0, stable = 0, off = 0, marked = 0;
    for (int row = 0; row < h; ++row)
    {
        int j = h - 1 - row; // texture row of this file row
        for (int i = 0; i < w; ++i)
        {
            size_t file = (size_t)row * w + i, texel = (size_t)j * w + i;
            differing += !same_bits(exr.channels["iters"][file], res[texel * 4 + 0]);
            differing += !same_bits(exr.channels["de"][file], res[texel * 4 + 1]);
            differing += !same_bits(exr.channels["angle"][file], res[texel * 4 + 2]);
            float n = exr.channels["iters"][file];
            const float *seed = &seeds[texel * 4];
            double x, y;
            if (method == render_method_fp32)
            {
                // Repeats the mapping from seed to point in single precision, so that the CPU loop
                // starts from a point rounded to float and not from the more exact double.
                x = (float)((float)rad * seed[0] + (float)x0);
                y = (float)((float)rad * seed[1] + (float)y0);
            }
            else
            {
                x = rad * (double)seed[0] + x0;
                y = rad * (double)seed[1] + y0;
            }
            // Interior points have no escape count to compare, so they leave before the CPU loop
            // runs.
            if (cpu_interior(x, y))
            {
                marked += n <= 0;
                continue;
            }
            cpu_pixel p = cpu_iterate(x, y, 300000, pxs);
            double ulp = method == render_method_fp32 ? 6e-8 : 1.2e-16;
            // The shift is eight relative rounding errors of the larger coordinate. For x = -1.5
            // in single precision that is 8 * 6e-8 * 1.5 = 7.2e-7, far below the pixel spacing of
            // 3 / 72 = 0.042.
            double dx = 8 * ulp * fmax(fabs(x), fabs(y));
            cpu_pixel q1 = cpu_iterate(x + dx, y - dx, 300000, pxs);
            cpu_pixel q2 = cpu_iterate(x - dx, y + dx, 300000, pxs);
            // A pixel is judged only if it and both shifted points escape with counts within 1e-3
            // of each other. Near the boundary rounding alone can change the count, and a
            // difference there would prove nothing.
            if (!p.escaped || !q1.escaped || !q2.escaped || fabs(q1.iters - p.iters) > 1e-3 ||
                fabs(q2.iters - p.iters) > 1e-3)
            {
                continue;
            }
            stable += 1;
            // Written as a negated <= so that a NaN count is also counted as off.
            off += !(fabs(n - p.iters) <= 1e-3);
        }
    }
    EXPECT_EQ(0, differing) << "the file holds the texture unchanged";
    // More than 2304 of the 9216 pixels must have been compared; otherwise the next check could
    // pass on next to nothing.
    EXPECT_GT(stable, w * h / 4);
    // Allows one pixel in 500, rounded down: 4 of 2305, or 18 if all 9216 are stable.
    EXPECT_LE(off, stable / 500) << off << " of " << stable;
    engine_close(&s);
    EXPECT_EQ(errors_before, opengl_error_printout_count);
}

} // namespace

TEST(Core33Fp32RecordPass, ExrIterationsAgreeWithTheCpu)
{
    expect_exr_of_pass(render_method_fp32, "-0.75", "0", "1.5");
    expect_exr_of_pass(render_method_fp32, "-0.7436", "0.1318", "0.004");
}

TEST(Fp64RecordPass, ExrIterationsAgreeWithTheCpu)
{
    // Without double support the test fails and is not skipped.
    ASSERT_TRUE(FP64);
    // The view is 2e-9 high, while floats near 0.74 are about 6e-8 apart, so single precision
    // could not tell its pixels from one another.
    expect_exr_of_pass(render_method_fp64, "-0.7436438870371587", "0.1318259042053119", "1e-9");
}
