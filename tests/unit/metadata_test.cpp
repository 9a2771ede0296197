// Metadata list and the comment block of saved images.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metadata.h"
#include "tiling.h"
#include "version.h"
#include "zoom.h"

namespace {

// Splits at newlines and drops them. An unterminated tail gets a marker, so "a\nb" gives "a" and
// "b<no newline>" and cannot pass for a complete line. Empty text gives no lines.
std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
        {
            lines.push_back(text.substr(start) + "<no newline>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // After a final newline, start equals the text's size and the loop ends, so no empty last
        // element is added.
        start = end + 1;
    }
    return lines;
}

// The keys of the lines after the first, in order (prefix "# " stripped).
std::vector<std::string> keys_of(const std::vector<std::string> &lines)
{
    std::vector<std::string> keys;
    for (size_t i = 1; i < lines.size(); ++i)
    {
        // Works only for a two-character prefix, and a line shorter than that would make substr
        // throw.
        std::string l = lines[i].substr(2);
        // A key ends at the first space. Without a space, find returns npos and the whole rest is
        // taken.
        keys.push_back(l.substr(0, l.find(' ')));
    }
    return keys;
}

// Whether `line` is one of the lines.
bool has_line(const std::vector<std::string> &lines, const std::string &line)
{
    // Compares whole lines, so "# calc.perturb no" is not satisfied by "# calc.perturb.approx no".
    for (auto &l : lines)
    {
        if (l == line)
        {
            return true;
        }
    }
    return false;
}

// A one-shot fp32 image of -0.75 + 0 i @ 1.5, 128 x 72.
struct options_fixture
{
    struct render_options o;
    options_fixture()
    {
        // Must come first: the mpfr_set_d calls below write to numbers that have to be initialised
        // already. The destructor releases them.
        render_options_init(&o);
        mpfr_set_d(o.centerx, -0.75, MPFR_RNDN);
        mpfr_set_d(o.centery, 0, MPFR_RNDN);
        mpfr_set_d(o.radius, 1.5, MPFR_RNDN);
        // Written directly instead of being derived from the view, so a test can pair any method
        // with this shallow location.
        o.method = render_method_fp32;
        o.width = 128;
        o.height = 72;
        o.weight = 0;
        o.max_glitch = 0.02;
        o.sharpness = 0.25;
        o.calculate_de = true;
        o.show_de = true;
        o.series_approx = true;
        o.show_glitches = false;
    }
    ~options_fixture()
    {
        render_options_end(&o);
    }
};

// The defaults describe a screenshot: no tiling, no zoom and pass -1. The collected text belongs
// to the caller, so it is copied into a string and freed here.
std::string collect(const char *prefix, const struct render_options *o,
                    const struct tiling *t = NULL, const struct zoom *z = NULL, int pass = -1)
{
    char *text = collect_metadata_to_string(prefix, o, t, z, pass);
    std::string s(text);
    free(text);
    return s;
}

} // namespace

TEST(Metadata, ListKeepsInsertionOrderAndUpdatesInPlace)
{
    struct metadata *m = metadata_new();
    EXPECT_EQ(NULL, metadata_find(m, "a"));
    EXPECT_EQ(0, metadata_strlen(m, "# "));
    metadata_update(m, "alpha", "1");
    metadata_update(m, "beta", "two");
    // An empty value still makes an entry, and its line keeps the space after the key: "# gamma "
    // and a newline.
    metadata_update(m, "gamma", "");
    // Two more updates of the first key: the last value wins, and alpha neither moves to the end
    // nor appears twice.
    metadata_update(m, "alpha", "first");
    metadata_update(m, "alpha", "second");
    ASSERT_NE(nullptr, metadata_find(m, "beta"));
    EXPECT_STREQ("two", metadata_find(m, "beta")->value);
    // Lookup needs the full key; the beginning of "alpha" finds nothing.
    EXPECT_EQ(NULL, metadata_find(m, "alph"));
    std::string expected = "# alpha second\n# beta two\n# gamma \n";
    // The length leaves out the terminating NUL: 15 + 11 + 9 = 35 characters here. Without the
    // prefix it drops by two for each of the three lines, to 29.
    EXPECT_EQ((int)expected.size(), metadata_strlen(m, "# "));
    EXPECT_EQ((int)expected.size() - 6, metadata_strlen(m, ""));
    // One byte more than metadata_strlen reports, for the NUL.
    std::vector<char> room(expected.size() + 1, 'z');
    EXPECT_TRUE(metadata_string(m, "# ", room.data(), (int)room.size()));
    EXPECT_EQ(expected, std::string(room.data()));
    metadata_delete(m);
}

TEST(Metadata, StringReportsTextThatDoesNotFit)
{
    struct metadata *m = metadata_new();
    metadata_update(m, "view.real", "-0.75");
    metadata_update(m, "zoom", "no");
    std::string full = "; view.real -0.75\n; zoom no\n";
    struct
    {
        // The size of the buffer including the NUL. The two entries take 18 and 10 characters, so
        // the full text of 28 needs a length of 29.
        int length;
        bool fits;
    } cases[] = {
        {(int)full.size() + 1, true},
        {(int)full.size() + 50, true},
        // Every character fits but the NUL does not: the last newline is lost.
        {(int)full.size(), false},
        {(int)full.size() - 4, false},
        {19, false}, // the first entry and its NUL exactly
        {18, false},
        {1, false},
    };
    for (auto &c : cases)
    {
        // Eight bytes beyond the stated length stay filled with 'z'; the first of them is checked
        // below to show that nothing was written past the end.
        std::vector<char> room(c.length + 8, 'z');
        EXPECT_EQ(c.fits, metadata_string(m, "; ", room.data(), c.length)) << c.length;
        // Always terminated inside the room, holding the beginning of the text.
        std::string got(room.data());
        EXPECT_LT((int)got.size(), c.length);
        // Only requires the result to be a beginning of the full text, so the test does not fix
        // where a truncated text is cut.
        EXPECT_EQ(full.substr(0, got.size()), got) << c.length;
        EXPECT_EQ('z', room[c.length]) << c.length;
        if (c.fits)
        {
            EXPECT_EQ(full, got);
        }
    }
    // With no room there is no place even for a NUL, so the call must report failure without
    // touching the null buffer.
    EXPECT_FALSE(metadata_string(m, "; ", NULL, 0));
    metadata_delete(m);
}

TEST(Metadata, OneShotImageHasEveryKeyInOrder)
{
    options_fixture f;
    std::string text = collect("# ", &f.o, NULL, NULL, 0);
    std::vector<std::string> lines = split_lines(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("# orbitlantern -7.5000000000000000e-01 + 0.0000000000000000e+00 i @ "
              "1.5000000000000000e+00",
              lines[0]);
    // The list in its exact order. The pixel spacing is the view's height over the image's height:
    // 2 * 1.5 / 72 = 0.041666...
    std::vector<std::string> expected = {
        "# software orbitlantern",
        std::string("# version ") + orbitlantern_version,
        "# view.real -7.5000000000000000e-01",
        "# view.imag 0.0000000000000000e+00",
        "# view.radius 1.5000000000000000e+00",
        "# calc.escaperadius 602.833931527923",
        "# calc.pixelspacing 4.1666666666666664e-02",
        "# calc.fp fp32",
        "# calc.perturb no",
        "# calc.perturb.approx yes",
        "# calc.perturb.refcount 0",
        "# calc.perturb.maxglitch 2.0000000000000000e-02",
        "# calc.sharpness 2.5000000000000000e-01",
        "# calc.distanceestimate yes",
        "# colour.distanceestimate yes",
        "# colour.weight 0.0000000000000000e+00",
        "# colour.showglitches no",
        "# zoom no",
        "# tiling no",
    };
    // Stops the test on a mismatch, because the loop below indexes lines[i + 1] and would
    // otherwise run past the end.
    ASSERT_EQ(expected.size() + 1, lines.size()) << text;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(expected[i], lines[i + 1]);
    }
    EXPECT_EQ('\n', text.back());
}

TEST(Metadata, SettingsChangeTheirLines)
{
    options_fixture f;
    f.o.calculate_de = false;
    f.o.show_de = false;
    f.o.series_approx = false;
    f.o.show_glitches = true;
    f.o.weight = -2.5;
    // Ten times the fixture's height, so the spacing falls to 2 * 1.5 / 720 = 0.0041666...
    f.o.height = 720;
    std::vector<std::string> lines = split_lines(collect("# ", &f.o));
    const char *expected[] = {
        "# calc.perturb.approx no",
        "# calc.distanceestimate no",
        "# colour.distanceestimate no",
        "# colour.showglitches yes",
        "# colour.weight -2.5000000000000000e+00",
        "# calc.pixelspacing 4.1666666666666666e-03",
    };
    for (const char *l : expected)
    {
        EXPECT_TRUE(has_line(lines, l)) << l;
    }
}

TEST(Metadata, MethodAndPassDecideThePerturbationKeys)
{
    struct
    {
        enum render_method_t method;
        int pass;
        // The fpxx method reports fp64 as its number type and sets perturb to yes. Its reference
        // count is the pass plus one, so pass 0 gives 1 and -1 gives 0; the other methods report 0
        // whatever the pass.
        const char *fp, *perturb, *refcount;
    } cases[] = {
        {render_method_fp32, 5, "fp32", "no", "0"},
        {render_method_fp64, 3, "fp64", "no", "0"},
        {render_method_fpxx, 0, "fp64", "yes", "1"},
        // The batch loop passes the pass counter plus one.
        {render_method_fpxx, 1, "fp64", "yes", "2"},
        // A screenshot passes -1.
        {render_method_fpxx, -1, "fp64", "yes", "0"},
    };
    for (auto &c : cases)
    {
        options_fixture f;
        // Replaces only the method; the view stays shallow, so the expected keys follow the field
        // and not the depth.
        f.o.method = c.method;
        std::vector<std::string> lines = split_lines(collect("# ", &f.o, NULL, NULL, c.pass));
        EXPECT_TRUE(has_line(lines, std::string("# calc.fp ") + c.fp)) << c.method << c.pass;
        EXPECT_TRUE(has_line(lines, std::string("# calc.perturb ") + c.perturb));
        EXPECT_TRUE(has_line(lines, std::string("# calc.perturb.refcount ") + c.refcount))
            << c.method << " " << c.pass;
    }
}

TEST(Metadata, FilenameLineHoldsTheBaseName)
{
    struct
    {
        const char *filename;
        // The name is cut after its last '/'. A path ending in '/' leaves an empty value but keeps
        // the line, and percent signs in a name are copied, not interpreted.
        const char *line; // null: no filename line
    } cases[] = {
        {NULL, NULL},
        {"dir/sub/view.kfr", "# filename view.kfr"},
        {"view.kfr", "# filename view.kfr"},
        {"/abs/path/x.ppm", "# filename x.ppm"},
        {"odd/%s%n%d.sft", "# filename %s%n%d.sft"},
        {"dir/", "# filename "},
    };
    for (auto &c : cases)
    {
        options_fixture f;
        f.o.filename = c.filename;
        std::vector<std::string> lines = split_lines(collect("# ", &f.o));
        std::vector<std::string> keys = keys_of(lines);
        // Guards the accesses to keys[2] and keys[3] below.
        ASSERT_GE(keys.size(), 4u);
        if (!c.line)
        {
            // Without a file name no line is written, and the view follows software and version
            // directly.
            EXPECT_EQ("view.real", keys[2]);
            continue;
        }
        // Right after the version.
        EXPECT_EQ("filename", keys[2]) << c.filename;
        // lines still has the header at index 0, so the third key is the fourth line.
        EXPECT_EQ(c.line, lines[3]);
        EXPECT_EQ("view.real", keys[3]);
    }
}

TEST(Metadata, TileOfThreeByTwoTiling)
{
    options_fixture f;
    struct tiling t;
    // The tiling is started from the full view before the options are moved to a tile, so it keeps
    // the overall centre and radius.
    tiling_begin(&t, 3, 2, 128, 72, f.o.centerx, f.o.centery, f.o.radius);
    // The fifth of six tiles is in the middle column of the second row. Columns and rows count
    // from 0, so both print as 1.
    for (int k = 0; k < 5; ++k)
    {
        ASSERT_TRUE(tiling_next(&t));
    }
    // The image being saved is the tile (column 1, row 1).
    render_options_set_location(&f.o, t.centerx, t.centery, t.radius);
    // Setting the location also chooses a method from the view, so the method is pinned again
    // afterwards.
    f.o.method = render_method_fp32;
    std::string text = collect("# ", &f.o, &t, NULL, 0);
    std::vector<std::string> lines = split_lines(text);
    std::vector<std::string> keys = keys_of(lines);
    ASSERT_GE(keys.size(), 8u);
    // Taken from the end, so the check does not depend on how many keys come before zoom.
    std::vector<std::string> tail(keys.end() - 9, keys.end());
    std::vector<std::string> expected_tail = {"zoom",        "tiling",        "tiling.real",
                                              "tiling.imag", "tiling.radius", "tiling.cols",
                                              "tiling.rows", "tiling.col",    "tiling.row"};
    EXPECT_EQ(expected_tail, tail);
    // The tiling keys describe the whole picture and the view keys the single tile. Two rows split
    // the height of 3 into halves of radius 0.75 centred at +0.75 and -0.75; row 1 is the lower
    // one. Column 1 of three keeps the real centre.
    const char *expected[] = {
        "# tiling yes",
        "# tiling.real -7.5000000000000000e-01",
        "# tiling.imag 0.0000000000000000e+00",
        "# tiling.radius 1.5000000000000000e+00",
        "# tiling.cols 3",
        "# tiling.rows 2",
        "# tiling.col 1",
        "# tiling.row 1",
        "# zoom no",
        // The tile's own view: centre -0.75 - 0.75 i at 61 bits, radius 0.75.
        "# view.real -7.5000000000000000000e-01",
        "# view.imag -7.5000000000000000000e-01",
        "# view.radius 7.5000000000000000e-01",
        "# orbitlantern -7.5000000000000000000e-01 + -7.5000000000000000000e-01 i @ "
        "7.5000000000000000e-01",
    };
    for (const char *l : expected)
    {
        EXPECT_TRUE(has_line(lines, l)) << l << "\n" << text;
    }
    tiling_end(&t);
}

TEST(Metadata, ZoomFrameAndScreenshotLines)
{
    options_fixture f;
    struct zoom z;
    zoom_begin(&z, 10, f.o.centerx, f.o.centery);
    // The first call yields frame 0 and the second frame 1, which is what zoom.frame must show.
    ASSERT_TRUE(zoom_next(&z));
    ASSERT_TRUE(zoom_next(&z));
    std::vector<std::string> with_zoom = split_lines(collect("# ", &f.o, NULL, &z, 0));
    const char *expected[] = {
        "# zoom yes",
        "# zoom.real -7.5000000000000000e-01",
        "# zoom.imag 0.0000000000000000e+00",
        "# zoom.radius 6.4000000000000000e+01",
        "# zoom.frame 1",
        "# zoom.frames 10",
        "# tiling no",
    };
    for (const char *l : expected)
    {
        EXPECT_TRUE(has_line(with_zoom, l)) << l;
    }
    std::vector<std::string> keys = keys_of(with_zoom);
    // Six zoom keys and then tiling, which closes the list.
    std::vector<std::string> tail(keys.end() - 7, keys.end());
    std::vector<std::string> expected_tail = {
        "zoom", "zoom.real", "zoom.imag", "zoom.radius", "zoom.frame", "zoom.frames", "tiling"};
    EXPECT_EQ(expected_tail, tail);

    // A screenshot: neither zoom nor tiling keys.
    std::vector<std::string> screenshot = split_lines(collect("# ", &f.o));
    EXPECT_TRUE(has_line(screenshot, "# zoom no"));
    EXPECT_TRUE(has_line(screenshot, "# tiling no"));
    for (auto &k : keys_of(screenshot))
    {
        // find returns 0 only when the key begins with "zoom."; the plain "zoom" key has no dot
        // and passes.
        EXPECT_NE(0u, k.find("zoom.")) << k;
        EXPECT_NE(0u, k.find("tiling.")) << k;
    }
    zoom_end(&z);
}

TEST(Metadata, TextIsHeaderPlusListForAnyPrefix)
{
    options_fixture f;
    // A deep view: the coordinates print with every digit their precision holds.
    mpfr_set_prec(f.o.centerx, 300);
    // mpfr_set_prec discards the old value, so the coordinate has to be set after it.
    mpfr_set_str(f.o.centerx, "-1.74909702035202014165084919850187458831208985611", 10, MPFR_RNDN);
    mpfr_set_ui_2exp(f.o.radius, 1, -136, MPFR_RNDN);
    f.o.filename = "a/b/c.olq";
    // The prefix with percent sequences must be copied as plain text, and the empty one leaves
    // lines that begin with the key.
    const char *prefixes[] = {"# ", "", "%s%n%d ", "a much longer prefix for every line: "};
    for (const char *prefix : prefixes)
    {
        std::string text = collect(prefix, &f.o, NULL, NULL, 0);
        std::vector<std::string> lines = split_lines(text);
        // The header, 19 fixed keys and the filename line.
        ASSERT_EQ(21u, lines.size()) << prefix;
        size_t p = strlen(prefix);
        size_t body = 0;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            EXPECT_EQ(prefix, lines[i].substr(0, p)) << i;
            if (i > 0)
            {
                // Adds back the newline that split_lines removed.
                body += lines[i].size() + 1;
            }
        }
        // The header line: prefix, name and the view in the view keys' notation.
        char *real = NULL;
        // "%Re" without a precision prints as many digits as the number's precision calls for. The
        // string is allocated by MPFR and has to go back through mpfr_free_str.
        mpfr_asprintf(&real, "%Re", f.o.centerx);
        EXPECT_EQ(std::string(prefix) + "orbitlantern " + real +
                      " + 0.0000000000000000e+00 i @ 1.1479437019748901e-41",
                  lines[0]);
        EXPECT_TRUE(has_line(lines, std::string(prefix) + "view.real " + real));
        mpfr_free_str(real);
        EXPECT_EQ("tiling no", lines.back().substr(p));
        // Accounts for all characters: stray text or a missing final newline would make the sums
        // differ.
        EXPECT_EQ(lines[0].size() + 1 + body, text.size());
    }
}
