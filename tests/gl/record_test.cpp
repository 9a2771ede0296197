// PPM writer on a real context: header, comment, exact pixel rows top first,
// no row padding, and the failure lines.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../unit/capture.h"
#include "gl_context.h"
#include "logging.h"
#include "record.h"
#include "shader.h"

namespace {

std::string read_file(const std::string &name)
{
    std::string s;
    FILE *f = fopen(name.c_str(), "rb");
    if (!f)
    {
        return s;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
    {
        s.append(buf, n);
    }
    fclose(f);
    return s;
}

// RGBA texels, bottom row first as OpenGL stores them, every byte distinct
// enough that a shifted row or a padding byte shows.
std::vector<unsigned char> pattern(int width, int height)
{
    std::vector<unsigned char> t((size_t)width * height * 4);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            unsigned char *p = &t[((size_t)y * width + x) * 4];
            p[0] = (unsigned char)(x * 7 + y * 31 + 1);
            p[1] = (unsigned char)(x * 3 + y * 101 + 50);
            p[2] = (unsigned char)(x ^ (y * 17));
            p[3] = (unsigned char)(255 - x - y); // alpha: must not reach the file
        }
    }
    return t;
}

// The colour image on texture unit 0, and a scratch directory.
class Core33Record : public testing::Test {
  protected:
    GLuint tex = 0;
    int errors_before = 0;
    std::string dir;
    struct record rec;
    void SetUp() override
    {
        errors_before = opengl_error_printout_count;
        char tmpl[] = "/tmp/record_test_XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        record_begin(&rec);
        glGenTextures(1, &tex);
    }
    // Uploads the texels as an RGBA8 texture bound on unit 0, leaving another unit active.
    void upload(const std::vector<unsigned char> &texels, int width, int height)
    {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     texels.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glActiveTexture(GL_TEXTURE2);
        ASSERT_EQ(GL_NO_ERROR, glGetError());
    }
    void TearDown() override
    {
        record_end(&rec);
        record_end(&rec);
        glDeleteTextures(1, &tex);
        EXPECT_EQ(GL_NO_ERROR, glGetError());
        EXPECT_EQ(errors_before, opengl_error_printout_count);
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(0, system(cmd.c_str()));
    }
    // Checks the file against the header it should have and the texels, top row first.
    void expect_ppm(const std::string &name, const char *comment, int width, int height,
                    const std::vector<unsigned char> &texels)
    {
        std::string file = read_file(name);
        std::string header = std::string("P6\n") + comment + std::to_string(width) + " " +
                             std::to_string(height) + "\n255\n";
        ASSERT_EQ(header, file.substr(0, header.size()));
        std::string pixels = file.substr(header.size());
        ASSERT_EQ((size_t)width * height * 3, pixels.size()) << width << "x" << height;
        size_t bad = 0;
        for (int row = 0; row < height; ++row)
        {
            int y = height - 1 - row; // texture row shown as this file row
            for (int x = 0; x < width; ++x)
            {
                for (int c = 0; c < 3; ++c)
                {
                    unsigned char want = texels[((size_t)y * width + x) * 4 + c];
                    unsigned char got = (unsigned char)pixels[((size_t)row * width + x) * 3 + c];
                    if (want != got && bad++ < 5)
                    {
                        ADD_FAILURE() << "row " << row << " x " << x << " c " << c << ": "
                                      << (int)got << " != " << (int)want;
                    }
                }
            }
        }
        EXPECT_EQ(0u, bad);
    }
};

} // namespace

TEST_F(Core33Record, WritesRowsTopFirstWithoutPadding)
{
    const char *comment = "# orbitlantern -7.5e-01 + 0e+00 i @ 1.5e+00\n"
                          "# software orbitlantern\n# odd %s%n%d 100%\n";
    struct
    {
        int width, height;
    } sizes[] = {{3, 5}, {321, 7}, {1, 1}, {128, 72}, {2, 3}};
    for (auto &s : sizes)
    {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        std::vector<unsigned char> texels = pattern(s.width, s.height);
        upload(texels, s.width, s.height);
        // A caller's pack state must neither disturb the read nor be lost.
        glPixelStorei(GL_PACK_ALIGNMENT, 8);
        std::string name =
            dir + "/" + std::to_string(s.width) + "x" + std::to_string(s.height) + ".ppm";
        captured_log log(LOG_DEBUG);
        // One record for every size: its buffer follows the size.
        record_do(&rec, name.c_str(), s.width, s.height, comment);
        EXPECT_EQ("NOTICE\tsaved: " + name + "\n", log.str());
        expect_ppm(name, comment, s.width, s.height, texels);
        GLint alignment = 0;
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        EXPECT_EQ(8, alignment);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        EXPECT_EQ((size_t)s.width * s.height * 3, rec.bytes);
    }
}

TEST_F(Core33Record, ReadsIntoClientMemoryWhileAPackBufferIsBound)
{
    std::vector<unsigned char> texels = pattern(5, 4);
    upload(texels, 5, 4);
    GLuint pbo = 0;
    glGenBuffers(1, &pbo);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo);
    glBufferData(GL_PIXEL_PACK_BUFFER, 4096, NULL, GL_STREAM_READ);
    std::string name = dir + "/pbo.ppm";
    captured_log log(LOG_DEBUG);
    record_do(&rec, name.c_str(), 5, 4, "");
    EXPECT_EQ("NOTICE\tsaved: " + name + "\n", log.str());
    expect_ppm(name, "", 5, 4, texels);
    GLint bound = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &bound);
    EXPECT_EQ((GLint)pbo, bound);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glDeleteBuffers(1, &pbo);
}

TEST_F(Core33Record, FailuresAreLoggedWithoutSavedLine)
{
    std::vector<unsigned char> texels = pattern(3, 2);
    upload(texels, 3, 2);
    std::string missing = dir + "/no/such/dir/x.ppm";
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
        captured_log log(LOG_DEBUG);
        record_do(&rec, c.name.c_str(), 3, 2, "# a\n");
        EXPECT_EQ(c.expected, log.str());
    }
    // The buffer survives the failures and the next save works.
    std::string name = dir + "/after.ppm";
    captured_log log(LOG_DEBUG);
    record_do(&rec, name.c_str(), 3, 2, "# a\n");
    EXPECT_EQ("NOTICE\tsaved: " + name + "\n", log.str());
    expect_ppm(name, "# a\n", 3, 2, texels);
}

TEST_F(Core33Record, SizeThatIsNotTheTexturesIsRefused)
{
    std::vector<unsigned char> texels = pattern(3, 5);
    upload(texels, 3, 5);
    struct
    {
        int width, height;
        std::string expected;
    } cases[] = {
        // Larger than the texture: the read-back would overrun the buffer.
        {321, 7, "ERROR\tcouldn't read image: texture is 3x5, expected 321x7\n"},
        {3, 4, "ERROR\tcouldn't read image: texture is 3x5, expected 3x4\n"},
        {0, 5, "ERROR\tinvalid image size 0x5 for " + dir + "/refused.ppm\n"},
        {3, -5, "ERROR\tinvalid image size 3x-5 for " + dir + "/refused.ppm\n"},
    };
    for (auto &c : cases)
    {
        std::string name = dir + "/refused.ppm";
        captured_log log(LOG_DEBUG);
        record_do(&rec, name.c_str(), c.width, c.height, "");
        EXPECT_EQ(c.expected, log.str());
        EXPECT_NE(0, access(name.c_str(), F_OK)) << "no file is written";
    }
}
