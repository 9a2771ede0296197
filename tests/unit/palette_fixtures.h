// Palette files in each exchanged format, good and broken, with what a reader
// must make of them: shared by the palette unit tests and the fuzz corpus.
#pragma once

#include <string>
#include <vector>

namespace palette_fixtures
{

// One expected colour stop, with channels in the order red, green, blue whatever order the file
// format uses.
struct key
{
    // A fraction of the palette's length. In a plain list key k of n sits at k / n, so three
    // colours give 0, 1/3 and 2/3 and none lands on 1. A gradient index is divided by 400: 200
    // gives 0.5.
    float position;
    unsigned char r, g, b;
};

struct palette_case
{
    const char *name;  // also the fixture's file name in the corpus
    std::string input;
    // Matching ignores case, as "second" finds Second; null takes the first gradient in the file.
    const char *entry; // gradient picked by name, or null
    bool loads;
    // In ascending position, even if the file lists index 100 before index 0. Gradient colours
    // keep red in the low byte, so 16711680 = 255 * 65536 is blue, and the kfr triples run blue,
    // green, red.
    std::vector<key> keys; // when it loads
    std::string error;     // when refused: the ERROR line, with FILE for the name
};

inline std::string huge_map()
{
    std::string s;
    // One row more than the limit of 1024, so the refusal falls on the last line.
    for (int k = 0; k < 1025; ++k)
    {
        s += "1 2 3\n";
    }
    return s;
}

inline std::vector<palette_case> all_cases()
{
    // Accepted inputs come first, then refused ones with no keys. The trailing comma in short.kfr
    // does not count as a fifth value.
    return {
        {"plain.map", "0 0 0\n255 128 64 a comment\r\n\n10\t20\t30\n", NULL, true,
         {{0, 0, 0, 0}, {1.0f / 3, 255, 128, 64}, {2.0f / 3, 10, 20, 30}}, ""},
        {"gimp.gpl",
         "GIMP Palette\nName: Test\nColumns: 4\n# comment\n255   0   0\tRed\n  0 255   0 Green\n",
         NULL, true, {{0, 255, 0, 0}, {0.5f, 0, 255, 0}}, ""},
        {"two.ugr",
         "First {\ngradient:\n  title=\"First\" smooth=no\n  index=0 color=255\n"
         "  index=200 color=16711680\nopacity:\n  smooth=no index=0 opacity=255\n}\n"
         "Second {\ngradient:\n  index=100 color=65280 index=0 color=0\n}\n",
         NULL, true, {{0, 255, 0, 0}, {0.5f, 0, 0, 255}}, ""},
        {"picked.ugr",
         "First {\ngradient:\n  index=0 color=255\n}\nSecond {\ngradient:\n"
         "  index=100 color=65280 index=0 color=0\n}\n",
         "second", true, {{0, 0, 0, 0}, {0.25f, 0, 255, 0}}, ""},
        {"view.kfr",
         "Re: -0.75\nIm: 0\nZoom: 1\nColors: 255,0,0,0,255,0,0,0,255,\nIterDiv: 2\n", NULL,
         true, {{0, 0, 0, 255}, {1.0f / 3, 0, 255, 0}, {2.0f / 3, 255, 0, 0}}, ""},
        {"truncated.map", "0 0 0\n10 20\n", NULL, false, {},
         "FILE: line 2: expected a colour value (0..255), found the end of the line"},
        {"word.map", "0 0 0\n1 x 3\n", NULL, false, {},
         "FILE: line 2: expected a colour value (0..255), found x"},
        {"range.gpl", "GIMP Palette\n1 2 3\n4 5 300\n", NULL, false, {},
         "FILE: line 3: colour value 300 out of range 0..255"},
        {"empty.gpl", "GIMP Palette\nName: none\n", NULL, false, {},
         "FILE: line 1: GIMP palette without colours"},
        {"huge.map", huge_map(), NULL, false, {}, "FILE: line 1025: more than 1024 key colours"},
        {"index.ugr", "G {\ngradient:\n  index=400 color=0\n}\n", NULL, false, {},
         "FILE: line 3: gradient index 400 out of range 0..399"},
        {"noindex.ugr", "G {\ngradient:\n  color=5\n}\n", NULL, false, {},
         "FILE: line 3: colour without an index"},
        {"missing.ugr", "G {\ngradient:\n  index=0 color=5\n}\n", "other", false, {},
         "FILE: no gradient named other"},
        {"short.kfr", "Colors: 1,2,3,4,\n", NULL, false, {},
         "FILE: line 1: 4 colour values, not a multiple of three"},
        {"emptylist.kfp", "Colors: \n", NULL, false, {}, "FILE: line 1: empty Colors list"},
        {"text.txt", "hello palette\n", NULL, false, {},
         "FILE: not a palette file (map, gpl, ugr or kfr/kfp)"},
    };
}

} // namespace palette_fixtures
