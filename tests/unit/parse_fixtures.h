// Parameter-file fixtures: text files and PNG and GIF bytes with the view each
// reader should find in them, shared by the reader tests and the fuzz corpus.
#pragma once

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace parse_fixtures {

// One input for one reader: declined, or accepted with the view given as
// decimal strings (centre at `prec` bits, radius at 53 bits, equal to within
// `cz_ulps` units in the last place).
struct view_case
{
    // Shown in the failure trace, so it should tell the cases apart.
    const char *name;
    // A std::string because the PNG, GIF and PPM inputs contain zero bytes that would cut a C
    // string short.
    std::string input;
    bool accepted;
    // The three numbers are NULL in a declined case, so test accepted before reading them. They
    // are kept as decimal text because a double could not hold the deep centres.
    const char *cx;
    const char *cy;
    const char *cz;
    // The precision in bits that the reader must give the centre, checked for equality and not as
    // a minimum. The expected centre is rounded to the same precision before comparing.
    long prec;
    // Above 0 where the reader has to compute the radius and its rounding may differ from that of
    // the decimal, as with 1 / 1e20 against 1e-20.
    int cz_ulps;
};

// The case keeps the three number pointers without copying the text, so pass string literals or
// something else that outlives the case. Without the last argument the radius must match exactly.
inline view_case accept(const char *name, const std::string &input, const char *cx, const char *cy,
                        const char *cz, long prec, int cz_ulps = 0)
{
    return view_case{name, input, true, cx, cy, cz, prec, cz_ulps};
}

// The NULL numbers and zero precision are fillers; expect_view does not look at them when a case
// is not accepted.
inline view_case decline(const char *name, const std::string &input)
{
    return view_case{name, input, false, NULL, NULL, NULL, 0, 0};
}

// PNG stores its integers with the most significant byte first, whatever the machine's own order:
// 128 becomes 00 00 00 80.
inline std::string be32(uint32_t v)
{
    std::string s(4, 0);
    for (int i = 0; i < 4; ++i)
    {
        // The shift runs 24, 16, 8, 0, and the cast keeps the low byte of each result.
        s[i] = (char)(v >> (24 - 8 * i));
    }
    return s;
}

// The bytes of the double, least significant first, as the GIF records hold them. 1.5 is
// 3ff8000000000000 in hexadecimal, so it gives six zero bytes, then f8 and 3f.
inline std::string le64(double d)
{
    uint64_t bits;
    // Copying the bits into an integer lets the shifts below fix the byte order independently of
    // the machine's.
    memcpy(&bits, &d, sizeof(bits));
    std::string s(8, 0);
    for (int i = 0; i < 8; ++i)
    {
        s[i] = (char)(bits >> (8 * i));
    }
    return s;
}

// The fixed eight bytes that open a PNG. The case "png-signature" leaves out the last of them to
// check that the match is complete.
inline std::string png_signature()
{
    return std::string("\x89PNG\r\n\x1a\n", 8);
}

// A chunk with its stored length, type, data and a dummy CRC.
inline std::string png_chunk(const char *type, const std::string &data)
{
    // The accepted fixtures carry the four zero CRC bytes as well, so a reader that began to
    // verify CRCs would fail them.
    return be32((uint32_t)data.size()) + type + data + std::string(4, 0);
}

// A tEXt chunk holds the keyword, one zero byte as separator and the text, with no zero at the
// end. The chunk length marks where the text stops.
inline std::string png_text(const char *keyword, const std::string &text)
{
    return png_chunk("tEXt", std::string(keyword) + std::string(1, 0) + text);
}

inline std::string png_ihdr()
{
    // The image is 128 by 72. The five bytes are bit depth 8, colour type 2 (RGB), then
    // compression, filter and interlace methods 0; their count is given because the literal
    // contains zeros.
    return png_chunk("IHDR", be32(128) + be32(72) + std::string("\x08\x02\x00\x00\x00", 5));
}

// Puts the chunks between a valid header and the end chunk in the order given, so a case can place
// Title before Software or repeat either.
inline std::string png_file(const std::vector<std::string> &chunks)
{
    std::string s = png_signature() + png_ihdr();
    for (const std::string &c : chunks)
    {
        s += c;
    }
    return s + png_chunk("IEND", "");
}

// One Fractint parameter sub-block (length byte, "Fractal", type, corners,
// version), padded like the real record so that it is longer than 81 bytes.
inline std::string gif_record(int type, double xmin, double xmax, double ymin, double ymax,
                              int version = 2004)
{
    // The length 8 takes in the literal's terminating zero, which is part of the record's marker.
    std::string data = std::string("Fractal", 8);
    data += std::string("\x96\x00", 2); // iteration limit, not read
    // The type goes to bytes 10 and 11 of the data, low byte first.
    data += (char)(type & 255);
    data += (char)(type >> 8);
    // The corners fill bytes 12 to 43 and two further doubles bytes 44 to 59.
    data += le64(xmin) + le64(xmax) + le64(ymin) + le64(ymax) + le64(0.25) + le64(-0.5);
    // Zeros fill up to byte 78, where the version goes. Bytes 76 and 77, which gif_record_full
    // uses for the layout, therefore stay zero here.
    data.resize(78, 0);
    data += (char)(version & 255);
    data += (char)(version >> 8);
    data.resize(120, 0);
    // The leading byte is the sub-block length, 120, so the whole comes to 121 bytes.
    return std::string(1, (char)data.size()) + data;
}

// A whole first sub-block of a Fractint parameter record as the program
// writes it (255 bytes of data): the corners xmin, xmax, ymin, ymax, then at
// their places the record's layout version and the third corner x3, y3.
inline std::string gif_record_full(int type, const double corner[6], int layout)
{
    // As in gif_record, the terminating zero of the literal counts as the eighth byte.
    std::string data = std::string("Fractal", 8);
    data += std::string("\x96\x00", 2);
    data += (char)(type & 255);
    data += (char)(type >> 8);
    // Only the first four corners go here; the third corner follows at byte 184.
    for (int k = 0; k < 4; ++k)
    {
        data += le64(corner[k]);
    }
    data += le64(0) + le64(0);
    // The layout has to sit at byte 76 of the data, so the padding must come before it. A field
    // added above this line must still leave the data no longer than 76 bytes.
    data.resize(76, 0);
    data += (char)(layout & 255);
    data += (char)(layout >> 8);
    // Puts the third corner at bytes 184 to 199.
    data.resize(184, 0);
    data += le64(corner[4]) + le64(corner[5]);
    data.resize(255, 0);
    // 255 is the largest length one byte can state, so this record cannot grow within a single
    // sub-block.
    return std::string(1, (char)255) + data;
}

// One number in the extended-precision layout with an 8-byte mantissa (two
// bytes of integer part, little-endian two's complement) and a 16-bit
// exponent of base 256: exact for doubles.
inline std::string gif_bf8(double v)
{
    // Zero keeps exponent 0 and gives ten zero bytes; the search for an exponent below is for
    // other values.
    int e = 0;
    if (v != 0)
    {
        int e2;
        frexp(v, &e2); // |v| in [2^(e2 - 1), 2^e2)
        // This is (e2 - 1) / 8 rounded down, which brings |v| / 256^e into the range from 1 up to
        // 256. Integer division rounds towards zero, so negative values need their own form: for
        // 0.25, e2 is -1 and e is -(9 / 8) = -1, and 0.25 * 256 = 64.
        e = (e2 - 1) >= 0 ? (e2 - 1) / 8 : -((8 - e2) / 8);
    }
    // Six of the eight bytes are fraction, so the mantissa is v * 256^(6 - e). For -1.5, e is 0
    // and m is fffe800000000000 in hexadecimal, stored as five zero bytes, then 80, fe, ff.
    int64_t m = (int64_t)ldexp(v, 8 * (6 - e));
    std::string s(10, 0);
    for (int i = 0; i < 8; ++i)
    {
        // Shifting as unsigned keeps the two's complement bits of a negative mantissa.
        s[i] = (char)((uint64_t)m >> (8 * i));
    }
    // The exponent follows with its low byte first; -1 is stored as ff ff.
    s[8] = (char)(e & 255);
    s[9] = (char)((e >> 8) & 255);
    return s;
}

// The extended-precision extension: its data cut into sub-blocks of at most
// 255 bytes.
inline std::string gif_extended_block(const std::string &data)
{
    // The bytes are the extension introducer, the application label and the length 11 of the name.
    // The name is a separate literal because its first letter is a hexadecimal digit and would be
    // read into the escape.
    std::string s = std::string("\x21\xff\x0b", 3) + "fractint005";
    // The loop condition keeps each part at least one byte long. That matters because a length
    // byte of zero would end the extension early.
    for (size_t i = 0; i < data.size(); i += 255)
    {
        std::string part = data.substr(i, 255);
        s += (char)part.size();
        s += part;
    }
    // The zero-length sub-block that closes the extension.
    return s + std::string(1, 0);
}

// 22 numbers: the six corners and sixteen zeros.
inline std::string gif_extended_numbers8(const double corner[6])
{
    std::string s;
    for (int k = 0; k < 22; ++k)
    {
        // Each number takes 10 bytes, so the whole is 220 bytes and fits in one sub-block.
        s += gif_bf8(k < 6 ? corner[k] : 0);
    }
    return s;
}

// An application extension with the marker and these sub-blocks.
inline std::string gif_extension(const std::vector<std::string> &blocks)
{
    // The blocks must already begin with their length bytes, as gif_record and gif_record_full
    // return them; nothing is added or checked here. The closing zero length is appended after the
    // last one.
    std::string s = std::string("\x21\xff\x0b", 3) + "fractint001";
    for (const std::string &b : blocks)
    {
        s += b;
    }
    return s + std::string(1, 0);
}

// A GIF header and screen descriptor, the extensions, a tiny image and the
// trailer.
inline std::string gif_file(const std::vector<std::string> &extensions)
{
    // Six bytes of signature, then width 128 and height 72 with the low byte first, and flags of
    // 0, meaning that no global colour table follows.
    std::string s = std::string("GIF89a\x80\x00\x48\x00\x00\x00\x00", 13);
    for (const std::string &e : extensions)
    {
        s += e;
    }
    // An image descriptor for one pixel, the minimum code size 2, a sub-block of two data bytes
    // and the closing zero length: 15 bytes together.
    s += std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    return s + ";";
}

// The header passed in must end its last line, since the size line "2 1" is appended directly. Two
// pixels of three bytes make the six data bytes.
inline std::string ppm(const std::string &header)
{
    // Pixel bytes (with zeros) after the header, as in a real image.
    return header + "2 1\n255\n" + std::string("\x00\x10\x20\xff\x00\x00", 6);
}

inline std::vector<view_case> ppm_cases()
{
    // The comment must name the program and give both centre parts and a positive radius, all
    // finite and without trailing characters. Tabs and CRLF are fine, but a space after P6 is not.
    // The expected precision depends on the radius: 53 bits at radius 2 and 83 at 1e-20, as for
    // the other formats without a stored precision.
    return {
        accept("ppm", ppm("P6\n# orbitlantern -0.75 + 0 i @ 2\n"), "-0.75", "0", "2", 53),
        accept("ppm-crlf", ppm("P6\r\n# orbitlantern -0.75 + 0 i @ 2\r\n"), "-0.75", "0", "2", 53),
        accept("ppm-deep", ppm("P6\n# orbitlantern -1.7490967641069177469226 + 1.0e-5 i @ 1e-20\n"),
               "-1.7490967641069177469226", "1.0e-5", "1e-20", 83),
        accept("ppm-tabs", ppm("P6\n#\torbitlantern\t-0.75\t+\t0.5\ti\t@\t2\n"), "-0.75", "0.5",
               "2", 53),
        decline("ppm-first-line-space", ppm("P6 \n# orbitlantern -0.75 + 0 i @ 2\n")),
        decline("ppm-p5", ppm("P5\n# orbitlantern -0.75 + 0 i @ 2\n")),
        decline("ppm-one-line", "P6"),
        decline("ppm-short-comment", ppm("P6\n# orbitlantern 0 +\n")),
        decline("ppm-other-program", ppm("P6\n# otherprogram -0.75 + 0 i @ 2\n")),
        decline("ppm-missing-radius", ppm("P6\n# orbitlantern -0.75 + 0 i @\n")),
        decline("ppm-zero-radius", ppm("P6\n# orbitlantern -0.75 + 0 i @ 0\n")),
        decline("ppm-nan-centre", ppm("P6\n# orbitlantern nan + 0 i @ 2\n")),
        decline("ppm-inf-centre", ppm("P6\n# orbitlantern -0.75 + -inf i @ 2\n")),
        decline("ppm-unreadable-centre", ppm("P6\n# orbitlantern -0.75x + 0 i @ 2\n")),
    };
}

// The reader wants exactly this text: the cases with a version or a zero byte behind the name are
// declined.
inline std::string orbitlantern_software()
{
    return png_text("Software", "orbitlantern");
}

inline std::vector<view_case> png_cases()
{
    const std::string title = png_text("Title", "-0.75 + 0.1 i @ 2");
    std::string truncated = png_file({orbitlantern_software()});
    // An IEND chunk without data is 12 bytes (length, type and CRC of four each), so the file now
    // stops right after the Software chunk.
    truncated.resize(truncated.size() - 12); // cut into the IEND chunk
    // The chunk claims 4000 bytes of data but the file ends after a text that would be a good
    // view, so a reader that ignores the bound shows up by accepting it.
    std::string past_end = png_signature() + orbitlantern_software() + be32(4000) + "tEXt" +
                           std::string("Title", 6) + "-0.75 + 0.1 i @ 2";
    // The chunk has three bytes, fewer than the keyword "Title" it starts to spell, and the file
    // ends there.
    std::string short_title = png_signature() + orbitlantern_software() + be32(3) + "tEXtTit";
    // Added to a 32-bit position, this length would wrap to 16 bytes back. Good Software and Title
    // chunks follow, so a reader that lost its place and then found them would accept.
    std::string huge_chunk =
        png_signature() + be32(0xfffffff0u) + "zTXt" + "x" + orbitlantern_software() + title;
    // The same length on the Title chunk itself, whose text would otherwise be a valid view.
    std::string huge_text = png_signature() + orbitlantern_software() + be32(0xfffffff0u) + "tEXt" +
                            std::string("Title", 6) + "-0.75 + 0.1 i @ 2";
    // Software and Title may come in either order, and a Software chunk naming another program
    // does not spoil a later matching one. For Title the first one decides: "a view" is refused
    // although a good title follows. A title ends at its first zero byte, so the "junk" behind it
    // does no harm.
    return {
        accept("png", png_file({orbitlantern_software(), title}), "-0.75", "0.1", "2", 53),
        accept("png-title-first", png_file({title, orbitlantern_software()}), "-0.75", "0.1", "2",
               53),
        accept("png-other-chunks",
               png_file({png_text("Comment", "x"), png_chunk("IDAT", std::string(9, 0)),
                         png_text("Software", "other"), orbitlantern_software(),
                         png_text("Author", "y"), title}),
               "-0.75", "0.1", "2", 53),
        accept("png-deep",
               png_file({orbitlantern_software(),
                         png_text("Title", "-1.74909676410691774692 + 0 i @ 1e-20")}),
               "-1.74909676410691774692", "0", "1e-20", 83),
        accept("png-title-zero-byte",
               png_file({orbitlantern_software(),
                         png_text("Title", std::string("-0.75 + 0.1 i @ 2\0junk", 22))}),
               "-0.75", "0.1", "2", 53),
        decline("png-software-version",
                png_file({png_text("Software", "orbitlantern 1.0"), title})),
        decline("png-software-zero",
                png_file({png_text("Software", std::string("orbitlantern\0", 13)), title})),
        decline("png-no-software", png_file({title})),
        decline("png-no-title", png_file({orbitlantern_software()})),
        decline("png-first-title-bad",
                png_file({orbitlantern_software(), png_text("Title", "a view"), title})),
        decline("png-bad-radius",
                png_file({orbitlantern_software(), png_text("Title", "-0.75 + 0.1 i @ -2")})),
        decline("png-nan-centre",
                png_file({orbitlantern_software(), png_text("Title", "nan + 0.1 i @ 2")})),
        decline("png-signature", "\x89PNG\r\n\x1a" + orbitlantern_software() + title),
        decline("png-truncated-header", truncated),
        decline("png-text-past-end", past_end),
        decline("png-title-shorter-than-keyword", short_title),
        decline("png-huge-chunk", huge_chunk),
        decline("png-huge-text", huge_text),
    };
}

// A crafted file of `n` markers, each right after a sub-block length byte of
// 11, so that the sub-blocks after every marker run on through all the
// markers after it; then `tail`.
inline std::string gif_chained_markers(const char *marker, int n, const std::string &tail)
{
    // The marker has to be 11 characters long to agree with the length byte. Each pair is then 12
    // bytes, and a walk over sub-blocks lands on the next length byte every time. With 1000
    // markers, walking to the end anew from each one would take about 500,000 steps, against 1000
    // for a single walk.
    std::string s = "GIF89a";
    s.reserve(s.size() + (size_t)n * 12 + tail.size());
    for (int k = 0; k < n; ++k)
    {
        s += '\x0b';
        s += marker;
    }
    return s + tail;
}

inline std::vector<view_case> gif_cases()
{
    // The usual view: the centre is the mean of the corners, (-2 + 1) / 2 = -0.5 and 0, and the
    // radius is half the height, 3 / 2 = 1.5.
    const std::string valid = gif_record(0, -2, 1, -1.5, 1.5);
    std::string near_end = std::string("GIF89a", 6) + gif_extension({valid});
    // The file was 142 bytes and is now 82. The record's length byte is at offset 20 and promises
    // 120 bytes, but 61 follow.
    near_end.resize(near_end.size() - 60); // the record's length byte is within 81 of the end
    // The third corner equals (xmin, ymin), which means a view that is neither turned nor sheared.
    const double upright[6] = {-2, 1, -1.5, 1.5, -2, -1.5};
    // This third corner does not fit the others, so the expected plain view shows that layout 3
    // leaves it unread.
    const double skewed[6] = {-2, 1, -1.5, 1.5, 5, 7};
    // Differs from upright in ymax alone. If these numbers were used, the centre would be at y =
    // -0.125 and the radius 1.375, so the expected 0 and 1.5 show that numbers not matching the
    // record are dropped.
    const double other[6] = {-2, 1, -1.5, 1.25, -2, -1.5};
    // xmin times 256^32767, far beyond every double
    std::string beyond = gif_extended_numbers8(upright);
    // Bytes 8 and 9 are the exponent of the first number, low byte first, so 7fff is 32767.
    beyond[8] = (char)0xff;
    beyond[9] = (char)0x7f;
    // Types 0 and 4 are loaded; type 1 is passed over and the search goes on to later sub-blocks
    // and later markers. Extended numbers that disagree, exceed doubles or have an odd size fall
    // back to the record's own corners. Swapped y corners still give a positive radius. A height
    // from -1.7e308 to 1.7e308 is 3.4e308, more than a double can hold, and is declined like a
    // flat, infinite or NaN view.
    return {
        accept("gif", gif_file({gif_extension({valid})}), "-0.5", "0", "1.5", 53),
        accept("gif-type-4", gif_file({gif_extension({gif_record(4, -1, 0, 0, 0.5)})}), "-0.5",
               "0.25", "0.25", 53),
        accept("gif-type-1-then-valid",
               gif_file({gif_extension({gif_record(1, 0, 1, 0, 1), valid})}), "-0.5", "0", "1.5",
               53),
        accept("gif-type-1-then-second-marker",
               gif_file({gif_extension({gif_record(1, 0, 1, 0, 1)}), gif_extension({valid})}),
               "-0.5", "0", "1.5", 53),
        accept("gif-other-block-first",
               gif_file({gif_extension({std::string("\x05hello", 6), valid})}), "-0.5", "0", "1.5",
               53),
        accept("gif-ymax-below-ymin", gif_file({gif_extension({gif_record(0, -2, 1, 1.5, -1.5)})}),
               "-0.5", "0", "1.5", 53),
        accept("gif-third-corner-upright",
               gif_file({gif_extension({gif_record_full(0, upright, 17)})}), "-0.5", "0", "1.5",
               53),
        accept("gif-old-layout-third-corner-ignored",
               gif_file({gif_extension({gif_record_full(0, skewed, 3)})}), "-0.5", "0", "1.5", 53),
        accept("gif-extended",
               gif_file({gif_extension({gif_record_full(0, upright, 17)}),
                         gif_extended_block(gif_extended_numbers8(upright))}),
               "-0.5", "0", "1.5", 53),
        accept("gif-extended-not-matching",
               gif_file({gif_extension({gif_record_full(0, upright, 17)}),
                         gif_extended_block(gif_extended_numbers8(other))}),
               "-0.5", "0", "1.5", 53),
        accept("gif-extended-beyond-doubles",
               gif_file({gif_extension({gif_record_full(0, upright, 17)}),
                         gif_extended_block(beyond)}),
               "-0.5", "0", "1.5", 53),
        accept("gif-extended-odd-size",
               gif_file({gif_extension({gif_record_full(0, upright, 17)}),
                         gif_extended_block(gif_extended_numbers8(other) + "x")}),
               "-0.5", "0", "1.5", 53),
        decline("gif-type-1", gif_file({gif_extension({gif_record(1, -2, 1, -1.5, 1.5)})})),
        decline("gif-extended-truncated",
                std::string("GIF89a", 6) + gif_extension({gif_record(1, -2, 1, -1.5, 1.5)}) +
                    gif_extended_block(gif_extended_numbers8(upright)).substr(0, 200)),
        decline("gif-flat", gif_file({gif_extension({gif_record(0, -2, 1, 1, 1)})})),
        decline("gif-infinite-radius",
                gif_file({gif_extension({gif_record(0, -2, 1, -1.5, 1.0 / 0.0)})})),
        decline("gif-overflowing-height",
                gif_file({gif_extension({gif_record(0, -2, 1, -1.7e308, 1.7e308)})})),
        decline("gif-nan-centre",
                gif_file({gif_extension({gif_record(0, 0.0 / 0.0, 1, -1.5, 1.5)})})),
        decline("gif-no-gif", gif_file({gif_extension({valid})}).substr(3)),
        decline("gif-record-near-end", near_end),
        decline("gif-marker-at-end", std::string("GIF89a", 6) + "fractint001"),
        decline("gif-no-marker", gif_file({})),
        accept("gif-chained-markers-then-record",
               gif_chained_markers("fractint001", 1000, valid + std::string(1, 0)), "-0.5", "0",
               "1.5", 53),
        decline("gif-chained-markers", gif_chained_markers("fractint001", 1000, std::string(1, 0))),
        decline("gif-chained-extended-markers",
                gif_chained_markers("fractint005", 1000, gif_extension({gif_record(1, 0, 1, 0, 1)}))),
    };
}

inline std::vector<view_case> olq_cases()
{
    // Each line is a value, a space and a tag: + for the real part, i for the imaginary part and @
    // for the radius. The last line with a tag wins and unknown lines are skipped. The radius
    // 1e-400000 is positive but refused; digits for such a depth would take some 1.3 million bits.
    return {
        accept("olq", "-0.5 +\n0.6 i\n0.001 @\n", "-0.5", "0.6", "0.001", 53),
        accept("olq-logged",
               "-5.0000000000000000e-01 +\n6.0000000000000000e-01 i\n"
               "1.0000000000000000e-03 @\n",
               "-0.5", "0.6", "0.001", 53),
        accept("olq-crlf-bom-no-final-newline", "\xef\xbb\xbf-0.5 +\r\n0.6 i\r\n0.001 @", "-0.5",
               "0.6", "0.001", 53),
        accept("olq-last-wins", "1 +\n2 i\n3 @\nfoo x\nab\n-0.5 +\n0.6 i\n0.001 @\n", "-0.5", "0.6",
               "0.001", 53),
        accept("olq-deep", "-1.25 +\n0.25 i\n1e-20 @\n", "-1.25", "0.25", "1e-20", 83),
        decline("olq-no-space-before-tag", "-0.5+\n0.6 i\n0.001 @\n"),
        decline("olq-missing-radius", "-0.5 +\n0.6 i\n"),
        decline("olq-negative-radius", "-0.5 +\n0.6 i\n-0.001 @\n"),
        decline("olq-unreadable-centre", "-0.5 +\nabc i\n0.001 @\n"),
        decline("olq-empty-value", "  +\n0.6 i\n0.001 @\n"),
        decline("olq-tiny-radius", "-0.5 +\n0.6 i\n1e-400000 @\n"),
    };
}

inline std::vector<view_case> ppar_corners_cases()
{
    // The fields are xmin, xmax, ymin and ymax; empty ones are skipped and those after the fourth
    // ignored. The key must start its line, and the first such line decides even if it is bad. In
    // the deep case the mean of -0.75 and -0.74999999999999999998 is -0.74999999999999999999,
    // which needs the 83 bits.
    return {
        accept("ppar-corners", "mandel {\ncorners=-2/1/-1.5/1.5\n}\n", "-0.5", "0", "1.5", 53),
        accept("ppar-corners-double-slash", "corners=-2//1/-1.5/1.5", "-0.5", "0", "1.5", 53),
        accept("ppar-corners-extra-fields", "corners=/-2/1/-1.5/1.5/7/8\r\n", "-0.5", "0", "1.5",
               53),
        accept("ppar-corners-deep", "corners=-0.75/-0.74999999999999999998/0/2e-20\n",
               "-0.74999999999999999999", "1e-20", "1e-20", 83),
        accept("ppar-corners-and-center", "corners=-2/1/-1.5/1.5\ncenter-mag=0/0/1\n", "-0.5", "0",
               "1.5", 53),
        decline("ppar-corners-empty", "corners=\n"),
        decline("ppar-corners-only-slashes", "corners=///\n"),
        decline("ppar-corners-three-fields", "corners=-2/1/-1.5\n"),
        decline("ppar-corners-flat", "corners=-2/1/1/1\n"),
        decline("ppar-corners-first-line-decides", "corners=-2/1/1/1\ncorners=-2/1/-1.5/1.5\n"),
        decline("ppar-corners-leading-space", " corners=-2/1/-1.5/1.5\n"),
        decline("ppar-corners-nan", "corners=nan/1/-1.5/1.5\n"),
        decline("ppar-corners-text", "corners=-2/1/-1.5/1.5x\n"),
    };
}

inline std::vector<view_case> ppar_center_cases()
{
    // The radius is 1 / magnification, so 0.5 gives 2 and 1e20 gives 1e-20, where the division
    // earns one unit of tolerance. Unlike in the corners line, an empty field is an error here,
    // since each position has its own meaning.
    return {
        accept("ppar-center", "mandel {\ncenter-mag=-0.5/0/0.5\n}\n", "-0.5", "0", "2", 53),
        accept("ppar-center-extra-fields", "center-mag=-0.5/0/0.5/1/90\n", "-0.5", "0", "2", 53),
        accept("ppar-center-deep", "center-mag=-1.25/0.125/1e20", "-1.25", "0.125", "1e-20", 83, 1),
        decline("ppar-center-two-fields", "center-mag=-0.5/0\n"),
        decline("ppar-center-empty-magnification", "center-mag=-0.5/0/\n"),
        decline("ppar-center-zero-magnification", "center-mag=-0.5/0/0\n"),
        decline("ppar-center-empty-centre", "center-mag=/0/0.5\n"),
        decline("ppar-center-leading-space", "  center-mag=-0.5/0/0.5\n"),
        decline("ppar-center-first-line-decides", "center-mag=-0.5/0\ncenter-mag=-0.5/0/0.5\n"),
    };
}

inline std::vector<view_case> kfr_cases()
{
    // The radius is 2 / Zoom, and the imaginary part changes sign: Im 0.01 is expected as -0.01. A
    // repeated key takes its last value. Zoom 1E10 still gets 53 bits, while 1E30 needs 115.
    return {
        accept("kfr", "Re: -1.75\r\nIm: 0.01\r\nZoom: 1E10\r\nIterations: 200\r\n", "-1.75",
               "-0.01", "2e-10", 53),
        accept("kfr-zoom-1e30", "Re: -1.75\nIm: 0.01\nZoom: 1E30\n", "-1.75", "-0.01", "2e-30", 115,
               1),
        accept("kfr-no-final-newline", "Re: -1.75\nIm: 0.01\nZoom: 1E10", "-1.75", "-0.01", "2e-10",
               53),
        accept("kfr-bom-last-wins", "\xef\xbb\xbfRe: 1\nRe: -1.75\nIm: -0.01\nZoom: 1E10\n",
               "-1.75", "0.01", "2e-10", 53),
        decline("kfr-missing-zoom", "Re: -1.75\nIm: 0.01\n"),
        decline("kfr-zero-zoom", "Re: -1.75\nIm: 0.01\nZoom: 0\n"),
        decline("kfr-nan-centre", "Re: nan\nIm: 0.01\nZoom: 1E10\n"),
        decline("kfr-unreadable-centre", "Re: -1.75\nIm: 0.01i\nZoom: 1E10\n"),
        decline("kfr-leading-space", " Re: -1.75\nIm: 0.01\nZoom: 1E10\n"),
    };
}

inline std::vector<view_case> sft_cases()
{
    // The radius is s itself and i keeps its sign, unlike in the kfr files. Every key must begin
    // its line, so the indented i counts as missing.
    return {
        accept("sft", "r=-0.75\ni=0.1\ns=2\n", "-0.75", "0.1", "2", 53),
        accept("sft-deep", "r=-1.7490967641069177469226\r\ni=1e-5\r\ns=1e-20",
               "-1.7490967641069177469226", "1e-5", "1e-20", 83),
        decline("sft-missing-radius", "r=-0.75\ni=0.1\n"),
        decline("sft-negative-radius", "r=-0.75\ni=0.1\ns=-2\n"),
        decline("sft-infinite-centre", "r=inf\ni=0.1\ns=2\n"),
        decline("sft-leading-space", "r=-0.75\n i=0.1\ns=2\n"),
    };
}

inline std::vector<view_case> mdz_center_cases()
{
    // The radius is half the size divided by the aspect: 3 / 1.5 / 2 = 1. The signs of size and
    // aspect are dropped, but an aspect of 0 is refused because it is a divisor.
    return {
        accept("mdz-center", "size 3\naspect 1.5\ncx -0.5\ncy 0\n", "-0.5", "0", "1", 53),
        accept("mdz-center-negative-aspect", "size 3\naspect -1.5\ncx -0.5\ncy 0\n", "-0.5", "0",
               "1", 53),
        accept("mdz-center-negative-size", "size -3\naspect 1.5\ncx -0.5\ncy 0.25\n", "-0.5",
               "0.25", "1", 53),
        decline("mdz-center-zero-aspect", "size 3\naspect 0\ncx -0.5\ncy 0\n"),
        decline("mdz-center-unreadable-aspect", "size 3\naspect wide\ncx -0.5\ncy 0\n"),
        decline("mdz-center-missing-cy", "size 3\naspect 1.5\ncx -0.5\n"),
        decline("mdz-center-nan-centre", "size 3\naspect 1.5\ncx -0.5\ncy nan\n"),
    };
}

inline std::vector<view_case> mdz_corners_cases()
{
    // Shared so that the cases using it differ in the precision line alone. Its height of 2 gives
    // radius 1, and its width of 3 over the aspect 1.5 agrees with that.
    const char *rest = "aspect 1.5\nxmin -2\nxmax 1\nymin -1\nymax 1\n";
    // Here the file states the precision itself: 64 and 300 are taken as they are, with text after
    // the number ignored, while 20 is raised to 53. 2000000 is refused, and so is a number too
    // long for 64 bits. A negative aspect is declined, although the centre form of the format
    // accepts one.
    return {
        accept("mdz-corners", std::string("precision 64\n") + rest, "-0.5", "0", "1", 64),
        accept("mdz-corners-low-precision", std::string("precision 20\n") + rest, "-0.5", "0", "1",
               53),
        accept("mdz-corners-precision-suffix", std::string("precision 300 bits\n") + rest, "-0.5",
               "0", "1", 300),
        decline("mdz-corners-huge-precision", std::string("precision 2000000\n") + rest),
        decline("mdz-corners-overflowing-precision",
                std::string("precision 99999999999999999999999\n") + rest),
        decline("mdz-corners-unreadable-precision", std::string("precision high\n") + rest),
        decline("mdz-corners-zero-aspect",
                "precision 64\naspect 0\nxmin -2\nxmax 1\nymin -1\nymax 1\n"),
        decline("mdz-corners-negative-aspect",
                "precision 64\naspect -1.5\nxmin -2\nxmax 1\nymin -1\nymax 1\n"),
        decline("mdz-corners-zero-width",
                "precision 64\naspect 1.5\nxmin 1\nxmax 1\nymin -1\nymax 1\n"),
        decline("mdz-corners-missing-ymax", "precision 64\naspect 1.5\nxmin -2\nxmax 1\nymin -1\n"),
        decline("mdz-corners-nan", "precision 64\naspect 1.5\nxmin -2\nxmax nan\nymax 1\n"),
    };
}

// A Fractint parameter file in the published style: a Julia entry, a formula
// entry with corners and a Mandelbrot entry without a view before the one to
// load, indented bodies, several keys a line, keys after the view, comments,
// a continued colour map, and a later Mandelbrot entry that must not win.
inline std::string ppar_published()
{
    // The right entry gives radius 1 / 250 = 0.004. Taking Zorro would give centre 0 and radius
    // 1.125, and Later centre -0.5 and radius 1.5, so a wrong choice shows in every number but a
    // zero y.
    return "; Parameters written by hand in the published style\n"
           "Zorro              { ; a Julia set comes first\n"
           "  reset=2004 type=julia passes=1 corners=-1.5/1.5/-1.125/1.125\n"
           "  params=-0.75/0.1 maxiter=256 inside=0\n"
           "  }\n"
           "\n"
           "Formulated         {\n"
           "  reset=2004 type=formula formulafile=fractint.frm formulaname=Zz\n"
           "  corners=-2/2/-1.5/1.5\n"
           "  }\n"
           "\n"
           "Plain_Mandel       { ; no view: the program's default\n"
           "  reset=2004 type=mandel maxiter=150\n"
           "  }\n"
           "\n"
           "Seahorse_Valley    { ; the one to load\n"
           "  reset=2004 type=mandel passes=1\n"
           "  center-mag=-0.74529/0.11307/250 maxiter=1024 inside=0\n"
           "  colors=000zK_zK_zK_zK_zK_zK_zK_zK_zK_zK_zK_zK_zK_zK_zK_zK_zK_zK_\\\n"
           "  zK_zK_zK_zK_\n"
           "  }\n"
           "\n"
           "Later              {\n"
           "  reset=2004 type=mandel corners=-2/1/-1.5/1.5\n"
           "  }\n";
}

// Expects bare newlines; a text that already has CRLF would end up with two carriage returns a
// line.
inline std::string crlf(const std::string &text)
{
    std::string r;
    for (char c : text)
    {
        r += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return r;
}

// Cases for the reader that understands whole entries. Unlike the two line-based ppar readers
// above, it takes indented keys, several on a line, and in either letter case.
inline std::vector<view_case> ppar_entry_cases()
{
    // A missing type counts as Mandelbrot, the last view in an entry wins, and a center-mag
    // without a value is no view. A backslash joins the next line without its indent, so "6922"
    // and "6" become "69226". Five corner fields or seven center-mag fields are refused. In the
    // case with trailing keys the radius is (0.62374772 - 0.61683133) / 2 = 0.003458195. In the
    // sheared one, magnification 0.5 gives 2, and 1 / cos 60 degrees doubles it to 4.
    return {
        accept("ppar-entry-published", ppar_published(), "-0.74529", "0.11307", "0.004", 53, 1),
        accept("ppar-entry-published-crlf", crlf(ppar_published()), "-0.74529", "0.11307", "0.004",
               53, 1),
        accept("ppar-entry-trailing-keys",
               "Spiral {\n  reset=2004 type=mandel\n"
               "  corners=-0.59695729/-0.58756756/-0.62374772/-0.61683133 inside=0\n  }\n",
               "-0.592262425", "-0.620289525", "0.003458195", 53, 1),
        accept("ppar-entry-continued-number",
               "Deep { ; long numbers split across lines\n"
               "  reset=2004 type=mandelfp passes=1 \\\n"
               "  center-mag=-1.749096764106917746922\\\n"
               "  6/0.0000100000000000000000000\\\n"
               "  1/1e20 maxiter=100000\n"
               "  }\n",
               "-1.7490967641069177469226", "0.00001000000000000000000001", "1e-20", 83, 1),
        accept("ppar-entry-upper-case", "MANDEL_UP {\n  RESET=2004 TYPE=MANDEL CORNERS=-2/1/-1.5/1.5\n}\n",
               "-0.5", "0", "1.5", 53),
        accept("ppar-entry-no-type", "NoType {\n  corners=-2/1/-1.5/1.5\n  }\n", "-0.5", "0",
               "1.5", 53),
        accept("ppar-entry-upright-six", "Six { type=mandel corners=-2/1/-1.5/1.5/-2/-1.5 }\n",
               "-0.5", "0", "1.5", 53),
        accept("ppar-entry-last-view-wins",
               "Both {\n  corners=-2/1/-1.5/1.5 center-mag=-0.5/0/0.5\n  }\n", "-0.5", "0", "2",
               53),
        accept("ppar-entry-bare-center-mag",
               "Flag {\n  center-mag corners=-2/1/-1.5/1.5 center-mag=\n}\n", "-0.5", "0", "1.5",
               53),
        accept("ppar-entry-unclosed", "Open {\n  type=mandel corners=-2/1/-1.5/1.5", "-0.5", "0",
               "1.5", 53),
        accept("ppar-entry-backslash-at-end", "Open {\n  type=mandel corners=-2/1/-1.5/1.5\\",
               "-0.5", "0", "1.5", 53),
        accept("ppar-entry-after-formula",
               "frm:Zz {\n  z=pixel: z=z*z+c, |z|<=4 }\nReal { type=mandel corners=-2/1/-1.5/1.5 }\n",
               "-0.5", "0", "1.5", 53),
        // Turned clockwise by 90 degrees: top-left (1, 1.5), bottom-right
        // (-1, -1.5), bottom-left (-1, 1.5); the left side is 2 long.
        accept("ppar-entry-turned-90", "Turned { type=mandel corners=1/-1/-1.5/1.5/-1/1.5 }\n",
               "0", "0", "1", 53),
        // Sides sheared by 60 degrees are twice the height.
        accept("ppar-entry-skewed-60", "Sheared { type=mandel center-mag=-0.5/0/0.5/1/30/60 }\n",
               "-0.5", "0", "4", 53, 2),
        decline("ppar-entry-julia-keys-at-line-start",
                "Zorro {\ntype=julia\ncorners=-1.5/1.5/-1.125/1.125\n}\n"),
        decline("ppar-entry-formula-with-corners",
                "Formulated {\n  type=formula formulaname=Zz corners=-2/2/-1.5/1.5\n  }\n"),
        decline("ppar-entry-no-view", "Plain { type=mandel maxiter=150 }\n"),
        decline("ppar-entry-five-corners", "Five { type=mandel corners=-2/1/-1.5/1.5/7 }\n"),
        decline("ppar-entry-flat", "Flat { type=mandel corners=-2/1/1/1 }\n"),
        decline("ppar-entry-view-in-comment",
                "Hidden {\n  type=mandel ; corners=-2/1/-1.5/1.5\n}\n"),
        decline("ppar-entry-only-brace", "Open {"),
        decline("ppar-entry-seven-center-fields",
                "Seven { type=mandel center-mag=-0.5/0/0.5/1/0/0/9 }\n"),
        decline("ppar-entry-unreadable-skew",
                "Skew { type=mandel center-mag=-0.5/0/0.5/1/0/x }\n"),
    };
}

// kfr files as the program writes them, with the keys the reader checks.
inline std::string kfr_published(const char *type, const char *power, const std::string &extra)
{
    // Type and power are text so that a case can pass something unreadable such as "ship". The
    // extra lines come last, so a key repeated there, as Rotate is in one case, stands after the
    // one in the body. Each extra line must bring its own line end.
    return std::string("Re: -1.75\r\nIm: 0.01\r\nZoom: 1E10\r\nIterations: 200\r\n"
                       "IterDiv: 1.000000\r\nSmoothMethod: 0\r\nColorMethod: 7\r\n"
                       "Rotate: 0.000000\r\nRatio: 360.000000\r\n"
                       "Colors: 255,255,255,128,0,64,\r\nSmooth: 1\r\nPower: ") +
           power + "\r\nFractalType: " + type + "\r\nSlopes: 1\r\n" + extra;
}

// The flag saying whether a hybrid formula is used, followed by keys that
// describe one (their names are illustrative: the reader looks at the flag).
inline std::string kfr_hybrid_keys(const char *use)
{
    // The keys after the flag are the same whatever its value, so the accepted case with "0" shows
    // that their presence alone does not cause a refusal.
    return std::string("UseHybridFormula: ") + use +
           "\r\nHybridLoopStart: 0\r\nHybridStanzas: 1\r\nHybridRepeat0: 1\r\n"
           "HybridLines0: 2\r\nHybridAbsX0_0: 1\r\nHybridAbsY0_0: 0\r\nHybridPower0_0: 2\r\n"
           "HybridAbsX0_1: 0\r\nHybridPower0_1: 2\r\n";
}

inline std::vector<view_case> kfr_published_cases()
{
    // Type 0 with power 2 is loaded, and the other types and powers listed are declined, as is a
    // hybrid flag of 1 or one that cannot be read. ImagPointsUp 1 keeps the sign of Im, so 0.01
    // stays 0.01; with 0 or without the key it is flipped. A rotation does not change the expected
    // centre or radius.
    return {
        accept("kfr-published", kfr_published("0", "2", ""), "-1.75", "-0.01", "2e-10", 53),
        accept("kfr-imag-points-up", kfr_published("0", "2", "ImagPointsUp: 1\r\n"), "-1.75",
               "0.01", "2e-10", 53),
        accept("kfr-imag-points-down", kfr_published("0", "2", "ImagPointsUp: 0\r\n"), "-1.75",
               "-0.01", "2e-10", 53),
        accept("kfr-rotated", kfr_published("0", "2", "Rotate: 30.000000\r\n"), "-1.75",
               "-0.01", "2e-10", 53),
        decline("kfr-burning-ship", kfr_published("1", "2", "")),
        decline("kfr-celtic", kfr_published("3", "2", "")),
        decline("kfr-power-3", kfr_published("0", "3", "")),
        decline("kfr-power-5", kfr_published("0", "5", "")),
        decline("kfr-unreadable-type", kfr_published("ship", "2", "")),
        decline("kfr-hybrid", kfr_published("0", "2", kfr_hybrid_keys("1"))),
        decline("kfr-hybrid-unreadable", kfr_published("0", "2", kfr_hybrid_keys("yes"))),
        accept("kfr-hybrid-off", kfr_published("0", "2", kfr_hybrid_keys("0")), "-1.75", "-0.01",
               "2e-10", 53),
    };
}

// Every fixture above, for the fuzz corpus.
inline std::vector<view_case> all_cases()
{
    std::vector<view_case> all;
    // A new list of cases has to be added here by hand to reach the corpus. The merged cases no
    // longer say which reader they were written for, apart from their names, and their expected
    // results hold for that reader.
    for (auto list : {ppm_cases(), png_cases(), gif_cases(), olq_cases(), ppar_corners_cases(),
                      ppar_center_cases(), ppar_entry_cases(), kfr_cases(), kfr_published_cases(),
                      sft_cases(), mdz_center_cases(), mdz_corners_cases()})
    {
        all.insert(all.end(), list.begin(), list.end());
    }
    return all;
}

} // namespace parse_fixtures
