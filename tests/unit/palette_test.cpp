// Palettes: every reader on the fixtures of each exchanged format (good ones
// load their key colours, broken ones are refused with the file, the line and
// the reason, leaving the palette as it was), the built-in ramps, the OKLab
// sampling, the keys' metadata text and the colour record's metadata.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "capture.h"
#include "colour.h"
#include "metadata.h"
#include "palette.h"
#include "palette_fixtures.h"

namespace
{

// Each case parses over a palette already holding the built-in "fire", so an accepted file has to
// replace real content and a refused one can be shown to have left it alone.
TEST(PaletteReaders, FixturesLoadTheirKeysOrAreRefusedWithTheReason)
{
    for (const palette_fixtures::palette_case &c : palette_fixtures::all_cases())
    {
        SCOPED_TRACE(c.name);
        struct palette p;
        palette_builtin(&p, "fire");
        // The copy has to be taken before the parse, because the refusal branch compares the whole
        // struct with it.
        struct palette before = p;
        struct palette_extras extras;
        captured_log log(LOG_ERROR);
        enum palette_read r =
            palette_parse(&p, c.input.data(), (int)c.input.size(), c.name, c.entry, &extras);
        if (c.loads)
        {
            ASSERT_EQ(palette_loaded, r) << log.str();
            EXPECT_EQ("", log.str());
            // This is an assertion that stops the test because the loop below indexes the palette
            // by the fixture's key count.
            ASSERT_EQ((int)c.keys.size(), p.count);
            for (size_t k = 0; k < c.keys.size(); ++k)
            {
                EXPECT_FLOAT_EQ(c.keys[k].position, p.position[k]) << k;
                EXPECT_EQ(c.keys[k].r, p.key[k][0]) << k;
                EXPECT_EQ(c.keys[k].g, p.key[k][1]) << k;
                EXPECT_EQ(c.keys[k].b, p.key[k][2]) << k;
            }
        }
        else
        {
            EXPECT_NE(palette_loaded, r);
            std::string line = c.error;
            // The expected message holds the placeholder FILE where the reader prints the name it
            // was given. A refused fixture without the placeholder makes find return npos, and
            // replace then throws out_of_range.
            line.replace(line.find("FILE"), 4, c.name);
            // Comparing the whole log, not a part of it, also demands that a refusal logs exactly
            // one line.
            EXPECT_EQ("ERROR\t" + line + "\n", log.str());
            EXPECT_EQ(0, memcmp(&before, &p, sizeof(p))) << "a refused file changed the palette";
        }
    }
}

TEST(PaletteReaders, KallesFraktalerSpreadBecomesDensityAndOffset)
{
    const std::string text = "Colors: 0,0,0,255,255,255,\nIterDiv: 4\nColorOffset: 1\n";
    struct palette p;
    struct palette_extras x;
    ASSERT_EQ(palette_loaded, palette_parse(&p, text.data(), (int)text.size(), "k.kfp", NULL, &x));
    // The flags come first because density and offset mean something only when the text supplied
    // them.
    ASSERT_TRUE(x.has_density && x.has_offset);
    // one cycle every 1024 x 4 iterations is density 64 / 4096 in n / 64 units
    EXPECT_DOUBLE_EQ(1.0 / 64, x.density);
    EXPECT_DOUBLE_EQ(0.5, x.offset);
}

TEST(Palette, BuiltinsSampleThroughTheirKeysPeriodically)
{
    int n = 0;
    const char *const *names = palette_builtin_names(&n);
    EXPECT_GE(n, 6);
    // A texel takes four floats. The buffer is refilled for each palette and used once more for
    // the grey ramp.
    std::vector<float> ramp(4 * (size_t)palette_texels);
    for (int b = 0; b < n; ++b)
    {
        SCOPED_TRACE(names[b]);
        struct palette p;
        ASSERT_TRUE(palette_builtin(&p, names[b]));
        EXPECT_EQ(b, palette_builtin_index(&p));
        EXPECT_TRUE(palette_valid(&p));
        palette_sample(&p, ramp.data(), palette_texels);
        for (int k = 0; k < p.count; ++k)
        {
            // a key's own texel holds the key colour
            int t = (int)lround(p.position[k] * palette_texels);
            // A key between two texels has no texel of its own to compare, so it is skipped. The
            // slack of 1e-3 absorbs float rounding in the product.
            if (fabs(t - p.position[k] * palette_texels) > 1e-3)
            {
                continue;
            }
            for (int c = 0; c < 3; ++c)
            {
                // Keys are bytes from 0 to 255 and the ramp holds floats from 0 to 1, hence the
                // division.
                EXPECT_NEAR(p.key[k][c] / 255.0, ramp[4 * (size_t)t + c], 1e-4) << k;
            }
        }
        // neighbouring texels are close, also across the wrap from the last to the first
        for (int i = 0; i < palette_texels; ++i)
        {
            // For the last texel j becomes 0, which tests the seam of the cycle.
            int j = (i + 1) % palette_texels;
            for (int c = 0; c < 3; ++c)
            {
                // The bound 0.06 is about 15 steps of 255.
                EXPECT_NEAR(ramp[4 * (size_t)i + c], ramp[4 * (size_t)j + c], 0.06) << i;
            }
        }
    }
    struct palette grey;
    palette_builtin(&grey, "grey");
    palette_sample(&grey, ramp.data(), palette_texels);
    // The loop covers the fourth component of every texel too, so that must also be 1.
    for (float v : ramp)
    {
        ASSERT_EQ(1.0f, v) << "the grey ramp is exactly white";
    }
}

TEST(Palette, MidpointIsTheOklabMeanNotTheSrgbMean)
{
    struct palette p;
    p.count = 2;
    unsigned char keys[2][3] = {{0, 0, 0}, {255, 255, 255}};
    memcpy(p.key, keys, sizeof(keys));
    // The count must be set before the keys are spread. Two even keys lie at 0 and 0.5, so of the
    // four texels 0 is black, 2 is white, and 1 and 3 are the midpoints.
    palette_even(&p);
    std::vector<float> ramp(4 * 4);
    palette_sample(&p, ramp.data(), 4);
    // texel 1 lies half way from black to white. OKLab's lightness of a grey
    // is the cube root of its linear value: half way is linear 0.125, sRGB
    // 1.055 * 0.125^(1 / 2.4) - 0.055, darker than the sRGB mean 0.5
    double want = 1.055 * pow(0.125, 1 / 2.4) - 0.055;
    // Index 4 + c is texel 1 and 12 + c is texel 3. The wanted value is about 0.389.
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(want, ramp[4 + c], 1e-4);
        EXPECT_NEAR(want, ramp[12 + c], 1e-4) << "and back from white to black";
    }
}

TEST(Palette, KeysTextRoundTripsAndRefusesGarbage)
{
    struct palette p, q;
    // Index 133 of 400 gives position 0.3325, and the colour's low byte is red, so 255 is ff0000
    // and 65280 is 00ff00.
    const std::string ugr = "G {\ngradient:\n  index=0 color=255 index=133 color=65280\n}\n";
    ASSERT_EQ(palette_loaded, palette_parse(&p, ugr.data(), (int)ugr.size(), "g", NULL, NULL));
    char text[256];
    ASSERT_TRUE(palette_keys_string(&p, text, sizeof(text)));
    EXPECT_STREQ("0:ff0000 0.332500011:00ff00", text);
    // Starting from another palette shows that the parsed keys really replaced what was there.
    palette_builtin(&q, "grey");
    ASSERT_TRUE(palette_keys_parse(&q, text, strlen(text)));
    EXPECT_EQ(p.count, q.count);
    EXPECT_EQ(0, memcmp(p.position, q.position, sizeof(float) * 2));
    EXPECT_EQ(0, memcmp(p.key, q.key, 6));
    // In order: no keys, a short colour, an unreadable position, descending positions, a position
    // past the cycle, a long colour and digits that are not hexadecimal.
    for (const char *bad : {"", "0:ff00", "x:ffffff", "0.5:ffffff 0.2:000000", "2:ffffff",
                            "0:ffffffff", "0:gggggg"})
    {
        struct palette r;
        palette_builtin(&r, "fire");
        EXPECT_FALSE(palette_keys_parse(&r, bad, strlen(bad))) << bad;
        // "fire" has eight keys, so this count shows that the refused text did not replace them.
        EXPECT_EQ(8, r.count) << bad;
    }
    // The first key alone, "0:ff0000", needs nine bytes with its terminating zero, so eight are
    // too few.
    EXPECT_FALSE(palette_keys_string(&p, text, 8));
}

TEST(ColourRecord, DefaultLookWritesNoKeysOthersRoundTripThroughMetadata)
{
    struct colour c;
    colour_init(&c);
    struct metadata *m = metadata_new();
    colour_metadata(&c, m);
    EXPECT_EQ(0, metadata_strlen(m, "# ")) << "the grey look is that of older images";
    palette_builtin(&c.palette, "sunset");
    c.method = colour_fieldlines;
    c.transfer = colour_log;
    c.density = 0.125;
    c.offset = -0.3;
    c.de = 0.25;
    c.slope = 1.5;
    c.light_azimuth = 10;
    c.light_elevation = 80;
    c.interior[0] = 0.5f;
    c.samples = 16;
    colour_metadata(&c, m);
    // One byte more than the text length, for the terminating zero.
    std::vector<char> text((size_t)metadata_strlen(m, "# ") + 1);
    ASSERT_TRUE(metadata_string(m, "# ", text.data(), (int)text.size()));
    EXPECT_NE(nullptr, strstr(text.data(), "# colour.samples.raw centre\n"));
    EXPECT_NE(nullptr, strstr(text.data(), "# colour.method fieldlines\n"));
    metadata_delete(m);

    struct colour d;
    colour_init(&d);
    // Marks the slope as given by the user, so the 1.5 in the text must not overwrite the 0 in d.
    d.given = colour_given_slope;
    ASSERT_TRUE(colour_from_metadata(&d, text.data(), "x.ppm"));
    EXPECT_STREQ("sunset", d.palette.name);
    EXPECT_EQ(c.palette.count, d.palette.count);
    EXPECT_EQ(colour_fieldlines, d.method);
    EXPECT_EQ(colour_log, d.transfer);
    EXPECT_EQ(0.125, d.density);
    // Exact equality is intended: -0.3 has no finite binary form, so the text must carry enough
    // digits to restore the same double.
    EXPECT_EQ(-0.3, d.offset);
    EXPECT_EQ(0.25, d.de);
    EXPECT_EQ(0.0, d.slope) << "set on the command line, so left alone";
    EXPECT_EQ(10, d.light_azimuth);
    EXPECT_EQ(0.5f, d.interior[0]);
    EXPECT_EQ(16, d.samples);

    captured_log log(LOG_ERROR);
    EXPECT_FALSE(colour_from_metadata(&d, "# colour.method sideways\n", "x.ppm"));
    EXPECT_NE(std::string::npos, log.str().find("x.ppm: malformed metadata value: colour.method"));
}

TEST(ColourRecord, CommandLineOptions)
{
    struct
    {
        std::vector<const char *> args;
        // The arguments consumed, the option included: 0 for an option that is not about colour,
        // -1 for a refused one.
        int used;
    } cases[] = {
        {{"--palette", "ocean"}, 2},
        {{"--colouring", "decomposition"}, 2},
        {{"--colouring", "plaid"}, -1},
        {{"--density", "nan"}, -1},
        {{"--density", "2.5"}, 2},
        {{"--light", "45,0"}, -1},
        {{"--light", "45,30"}, 2},
        {{"--interior", "#102030"}, 2},
        {{"--interior", "1,2,3"}, -1},
        {{"--samples", "-1"}, -1},
        {{"--samples", "16"}, 2},
        {{"--palette"}, -1},
        {{"--palette", "no-such-palette"}, -1},
        {{"--weight", "1"}, 0},
    };
    for (auto &c : cases)
    {
        struct colour col;
        colour_init(&col);
        // The program name fills argv[0], so parsing starts at index 1.
        std::vector<char *> argv = {(char *)"orbitlantern"};
        for (const char *a : c.args)
        {
            argv.push_back((char *)a);
        }
        captured_log log(LOG_FATAL);
        EXPECT_EQ(c.used, colour_option(&col, (int)argv.size(), argv.data(), 1)) << c.args[0];
        // A message must appear exactly when the option is refused; an option that is merely
        // unknown here stays silent.
        EXPECT_EQ(c.used < 0, !log.str().empty()) << log.str();
    }
    struct colour col;
    colour_init(&col);
    char *argv[] = {(char *)"orbitlantern", (char *)"--interior", (char *)"#ff8000"};
    ASSERT_EQ(2, colour_option(&col, 3, argv, 1));
    EXPECT_EQ(1.0f, col.interior[0]);
    // The green byte 80 is 128 in decimal.
    EXPECT_FLOAT_EQ(128 / 255.0f, col.interior[1]);
    EXPECT_TRUE(col.given & colour_given_interior);
}

} // namespace
