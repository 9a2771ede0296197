// Command-line parsing, reconciliation of the options, and the usage text.
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include <algorithm>

#include <gtest/gtest.h>

#include "capture.h"
#include "startup.h"

namespace
{

// Outcome of one command line. reconciled is true only if parsing succeeded first, so a test can
// tell a refusal by the parser (ok false) from one by the reconciliation (ok true, reconciled
// false).
struct parsed
{
    bool ok;
    bool reconciled;
    std::string log;
    struct options o;
};

// Parses a command line given as blank-separated words (as a user types it),
// then reconciles when parsing succeeded, capturing the log at the initial
// verbosity.
parsed run(const char *line)
{
    // Words are split at blanks without any quoting, so a table row cannot hold an argument that
    // contains a blank.
    std::vector<std::string> words;
    std::string w;
    // The loop has no condition because the terminating 0 must be handled like a blank: it flushes
    // the last word before the break. "--tile 3" gives "--tile" at the blank and "3" at the end.
    for (const char *p = line;; ++p)
    {
        if (*p == ' ' || *p == 0)
        {
            // Runs of blanks and an empty line add no empty words; run("") leaves argv with the
            // program name alone.
            if (!w.empty())
            {
                words.push_back(w);
            }
            w.clear();
            if (!*p)
            {
                break;
            }
        }
        else
        {
            w += *p;
        }
    }
    // file_to_load points into argv, so the words outlive the call.
    static std::deque<std::string> keep;
    // A deque keeps its elements in place when it grows at the end, so pointers taken earlier stay
    // valid. In a vector of strings, growth would move short strings and their inline characters
    // with them. Being static, keep also holds the words of earlier calls, whose results may still
    // be in use.
    std::vector<char *> argv;
    keep.push_back("orbitlantern");
    argv.push_back(&keep.back()[0]);
    for (auto &x : words)
    {
        keep.push_back(x);
        // Indexing the string yields the writable char pointer that argv is made of, with the
        // terminating 0 behind the characters.
        argv.push_back(&keep.back()[0]);
    }
    parsed r;
    // Set up before the capture starts, so r.log holds just what parsing and reconciling write.
    options_init(&r.o);
    // Set beforehand because the lambda skips the reconciliation after a failed parse.
    r.reconciled = false;
    r.log = capture_log(LOG_NOTICE, [&] {
        // The count includes the program name. The vector has no closing NULL entry, so the count
        // is what bounds the arguments.
        r.ok = parse_command_line(&r.o, (int)argv.size(), argv.data());
        if (r.ok)
        {
            r.reconciled = options_reconcile(&r.o);
        }
    });
    return r;
}

} // namespace

TEST(CommandLine, Defaults)
{
    parsed r = run("");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.reconciled);
    EXPECT_EQ("", r.log);
    EXPECT_TRUE(r.o.interactive);
    EXPECT_EQ(1280, r.o.width);
    EXPECT_EQ(720, r.o.height);
    // With neither --size nor --geometry given, window and image start out equal.
    EXPECT_EQ(1280, r.o.win_width);
    EXPECT_EQ(720, r.o.win_height);
    EXPECT_EQ(0.02, r.o.max_glitch);
    EXPECT_EQ(0.01, r.o.sharpness);
    EXPECT_TRUE(r.o.render_de);
    EXPECT_TRUE(r.o.series_approx);
    EXPECT_FALSE(r.o.show_glitches);
    EXPECT_FALSE(r.o.view_supplied);
    EXPECT_EQ(NULL, r.o.file_to_load);
    // The same level that run captures at, so the tests see the messages a user would see by
    // default.
    EXPECT_EQ(LOG_NOTICE, r.o.log_level);
    EXPECT_EQ(record_ppm, r.o.format);
    // -1 stands for neither progress option given; --no-progress stores 0 and --progress stores 1.
    EXPECT_EQ(-1, r.o.progress);
}

// Each row fixes the whole log: level, tab, message and newline, in order. A deprecated spelling
// puts its warning before the failure, and a bad level or format is followed by the list of valid
// ones. The %s%n row checks that user text is printed as it stands and not taken as a format. The
// --output rows rely on the machine: /nonexistent-dir must be absent, /etc/passwd a plain file and
// /tmp a directory.
TEST(CommandLine, FailuresLogOneLineWordForWord)
{
    struct
    {
        const char *line;
        const char *log;
    } cases[] = {
        {"--tile 3x", "FATAL\t--tile: invalid dimensions: 3x\n"},
        {"--tile x3", "FATAL\t--tile: invalid dimensions: x3\n"},
        {"--tile 0", "FATAL\t--tile: dimension must be positive: 0\n"},
        {"--tile 0x2", "FATAL\t--tile: dimensions must be positive: 0x2\n"},
        {"--tile", "FATAL\t--tile: argument expected\n"},
        {"-tile", "WARN\tdeprecated: -tile  use --tile instead\nFATAL\t-tile: argument expected\n"},
        {"--size 640X480", "FATAL\t--size: invalid dimensions: 640X480\n"},
        {"--size 0x480", "FATAL\t--size: dimensions must be positive: 0x480\n"},
        {"-size", "WARN\tdeprecated: -size  use --size instead\nFATAL\t-size: argument expected\n"},
        {"--geometry 800", "FATAL\t--geometry: invalid dimensions: 800\n"},
        {"--geometry 800x-1", "FATAL\t--geometry: dimensions must be positive: 800x-1\n"},
        {"--geometry", "FATAL\t--geometry: argument expected\n"},
        {"--zoom 0", "FATAL\t--zoom: frame count must be positive: 0\n"},
        {"--zoom -5", "FATAL\t--zoom: frame count must be positive: -5\n"},
        {"--zoom abc", "FATAL\t--zoom: frame count must be positive: abc\n"},
        {"--zoom", "FATAL\t--zoom: argument expected\n"},
        {"-zoom 0", "WARN\tdeprecated: -zoom  use --zoom instead\n"
                    "FATAL\t--zoom: frame count must be positive: 0\n"},
        {"a b", "FATAL\tunexpected argument: b\n"},
        {"--view -0.75 0 0", "FATAL\t--view: invalid radius: 0\n"},
        {"--view -0.75 0 -1", "FATAL\t--view: invalid radius: -1\n"},
        {"--view -0.75 0 inf", "FATAL\t--view: invalid radius: inf\n"},
        {"--view -0.75 0 nan", "FATAL\t--view: invalid radius: nan\n"},
        {"--view -0.75 0 1.5x", "FATAL\t--view: invalid radius: 1.5x\n"},
        {"--view 0 0", "FATAL\t--view: argument expected\n"},
        {"--view nan 0 1", "FATAL\t--view: invalid coordinate: nan\n"},
        {"--view 0 inf 1", "FATAL\t--view: invalid coordinate: inf\n"},
        {"--view 0.5q 0 1", "FATAL\t--view: invalid coordinate: 0.5q\n"},
        {"--view 0 abc 1", "FATAL\t--view: invalid coordinate: abc\n"},
        {"--verbose loud", "FATAL\t--verbose: invalid level: loud\n"
                           "NOTICE\t--verbose: valid levels: fatal error warn notice info debug\n"},
        {"--verbose", "FATAL\t--verbose: argument expected\n"},
        {"--weight", "FATAL\t--weight: argument expected\n"},
        {"--max-glitch", "FATAL\t--max-glitch: argument expected\n"},
        {"--sharpness", "FATAL\t--sharpness: argument expected\n"},
        {"--timeout", "FATAL\t--timeout: argument expected\n"},
        {"--format", "FATAL\t--format: argument expected\n"},
        {"--format PNG", "FATAL\t--format: invalid format: PNG\n"
                         "NOTICE\t--format: valid formats: ppm png exr\n"},
        {"--format jpg", "FATAL\t--format: invalid format: jpg\n"
                         "NOTICE\t--format: valid formats: ppm png exr\n"},
        {"--format %s%n", "FATAL\t--format: invalid format: %s%n\n"
                          "NOTICE\t--format: valid formats: ppm png exr\n"},
        {"--sharpness nan", "FATAL\t--sharpness: invalid value: nan\n"},
        {"--max-glitch inf", "FATAL\t--max-glitch: invalid value: inf\n"},
        {"--weight -inf", "FATAL\t--weight: invalid value: -inf\n"},
        {"--one-shot --interactive", "FATAL\tincompatible argument combination\n"
                                     "FATAL\tat most one of --interactive --one-shot (--tile || -zoom) can be used\n"},
        {"--interactive --zoom 5", "FATAL\tincompatible argument combination\n"
                                   "FATAL\tat most one of --interactive --one-shot (--tile || -zoom) can be used\n"},
        {"--one-shot --interactive --help", "FATAL\tincompatible argument combination\n"
                                            "FATAL\tat most one of --interactive --one-shot (--tile || -zoom) can be used\n"},
        {"--one-shot --tile 2", "FATAL\tincompatible argument combination\n"
                                "FATAL\tat most one of --interactive --one-shot (--tile || -zoom) can be used\n"},
        {"--part", "FATAL\t--part: argument expected\n"},
        {"--one-shot --part 2/2", "FATAL\t--part: expected I/N with 0 <= I < N: 2/2\n"},
        {"--one-shot --part -1/2", "FATAL\t--part: expected I/N with 0 <= I < N: -1/2\n"},
        {"--one-shot --part 0/0", "FATAL\t--part: expected I/N with 0 <= I < N: 0/0\n"},
        {"--one-shot --part 1", "FATAL\t--part: expected I/N with 0 <= I < N: 1\n"},
        {"--one-shot --part 1/3x", "FATAL\t--part: expected I/N with 0 <= I < N: 1/3x\n"},
        {"--part 1/2", "FATAL\t--part needs --one-shot, --tile or --zoom\n"},
        {"--output", "FATAL\t--output: argument expected\n"},
        {"--output /nonexistent-dir/x", "FATAL\t--output: no such directory: /nonexistent-dir\n"},
        {"--output /etc/passwd/x", "FATAL\t--output: no such directory: /etc/passwd\n"},
        {"--output /tmp/", "FATAL\t--output: expected a file name prefix: /tmp/\n"},
    };
    for (auto &c : cases)
    {
        parsed r = run(c.line);
        // Either stage may refuse the line and the table does not say which; after a failed parse
        // reconciled is false anyway.
        EXPECT_FALSE(r.ok && r.reconciled) << c.line;
        EXPECT_EQ(c.log, r.log) << c.line;
    }
}

// Each block parses a fresh command line, so no option carries over from one to the next.
TEST(CommandLine, ValuesStored)
{
    {
        // A single number makes a square: the height is taken from the width.
        parsed r = run("--tile 3");
        ASSERT_TRUE(r.ok && r.reconciled);
        EXPECT_TRUE(r.o.tile);
        EXPECT_EQ(3, r.o.tile_width);
        EXPECT_EQ(3, r.o.tile_height);
        EXPECT_FALSE(r.o.interactive);
    }
    {
        // --glitch is there to keep the log empty, since tiling without it warns about seams.
        parsed r = run("--tile 4x2 --glitch");
        ASSERT_TRUE(r.ok && r.reconciled);
        EXPECT_EQ(4, r.o.tile_width);
        EXPECT_EQ(2, r.o.tile_height);
        EXPECT_EQ("", r.log);
    }
    {
        // Only a lower-case x separates the two numbers here. 2X3 is therefore read as the single
        // number 2, which also becomes the height. --size has no one-number form and refuses
        // 640X480.
        parsed r = run("--tile 2X3 --glitch");
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(2, r.o.tile_width);
        EXPECT_EQ(2, r.o.tile_height);
    }
    {
        // Zoom and tiling are the one pair of modes that may be combined; either of them turns
        // interactive mode off, and one-shot stays off too.
        parsed r = run("--zoom 10 --tile 2 --glitch");
        ASSERT_TRUE(r.ok && r.reconciled);
        EXPECT_TRUE(r.o.zoom && r.o.tile);
        EXPECT_EQ(10, r.o.zoom_frames);
        EXPECT_EQ(2, r.o.tile_width);
        EXPECT_FALSE(r.o.interactive || r.o.oneshot);
    }
    {
        // Finite values out of range are clamped, not refused: 150 becomes 100 percent and a
        // sharpness of 2 becomes 1. Text without a number reads as 0. That passes for a weight,
        // while --zoom abc fails because its count must be positive.
        parsed r = run("--max-glitch 150 --sharpness 2 --weight abc --timeout 2.5");
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(100, r.o.max_glitch);
        EXPECT_EQ(1, r.o.sharpness);
        EXPECT_EQ(0, r.o.weight);
        EXPECT_EQ(2.5, r.o.timeout);
    }
    {
        // The lower ends clamp to 0 for glitch and sharpness; the weight has no such floor and
        // keeps -1.5.
        parsed r = run("--max-glitch -1 --sharpness -3 --weight -1.5");
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(0, r.o.max_glitch);
        EXPECT_EQ(0, r.o.sharpness);
        EXPECT_EQ(-1.5, r.o.weight);
    }
    {
        // Parts count from 0, so 6/7 is the last of seven, and having more parts than the three
        // frames is accepted. For the prefix /tmp/frames just the directory /tmp has to exist.
        parsed r = run("--zoom 3 --glitch --part 6/7 --output /tmp/frames --overwrite");
        ASSERT_TRUE(r.ok && r.reconciled);
        EXPECT_EQ(6, r.o.part_index);
        EXPECT_EQ(7, r.o.part_count);
        EXPECT_STREQ("/tmp/frames", r.o.output);
        EXPECT_TRUE(r.o.overwrite);
        EXPECT_EQ("", r.log);
    }
    {
        // The whole run, and a prefix in the current directory.
        parsed r = run("--part 0/1 --output shot");
        // One part of one is the whole run, so it needs no batch mode, unlike 1/2, which is
        // refused without one. The prefix has no slash and thus names no directory to check.
        ASSERT_TRUE(r.ok && r.reconciled);
        EXPECT_TRUE(r.o.interactive);
        EXPECT_EQ(1, r.o.part_count);
        EXPECT_STREQ("shot", r.o.output);
        EXPECT_FALSE(r.o.overwrite);
    }
    {
        // Of two opposite options the later one counts: --glitch is undone by --no-glitch. The
        // debug level is stored in the options, yet the captured log stays empty.
        parsed r = run("--no-de --no-approx --glitch --no-glitch --overhead --verbose debug "
                       "--no-rebase --no-bla");
        ASSERT_TRUE(r.ok);
        EXPECT_FALSE(r.o.render_de);
        EXPECT_FALSE(r.o.series_approx);
        EXPECT_FALSE(r.o.rebase);
        EXPECT_FALSE(r.o.bla);
        EXPECT_FALSE(r.o.show_glitches);
        EXPECT_TRUE(r.o.overhead);
        EXPECT_EQ(LOG_DEBUG, r.o.log_level);
        EXPECT_EQ("", r.log);
    }
    {
        // A repeated option replaces the earlier value as a whole, both width and height.
        parsed r = run("--no-de --de --size 10x20 --size 30x40");
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.o.render_de);
        EXPECT_EQ(30, r.o.width);
        EXPECT_EQ(40, r.o.height);
    }
    {
        // Covers both orders of the progress pair, since the later one decides, and the -1 that
        // remains when neither is given.
        struct
        {
            const char *line;
            enum record_format format;
            int progress;
        } cases[] = {
            {"--format png", record_png, -1},
            {"--format exr --progress", record_exr, 1},
            {"--format png --format ppm --no-progress", record_ppm, 0},
            {"--no-progress --progress", record_ppm, 1},
            {"--progress --no-progress --format exr", record_exr, 0},
        };
        for (auto &c : cases)
        {
            parsed r = run(c.line);
            ASSERT_TRUE(r.ok && r.reconciled) << c.line;
            EXPECT_EQ(c.format, r.o.format) << c.line;
            EXPECT_EQ(c.progress, r.o.progress) << c.line;
            // Shows that the word after --format was consumed as its value and not left over as
            // the file to load.
            EXPECT_EQ(NULL, r.o.file_to_load) << c.line;
            EXPECT_EQ("", r.log) << c.line;
        }
    }
    {
        // A word that matches no option is taken as the file name, even with a leading dash. A
        // second such word would be refused as unexpected.
        parsed r = run("-unknown");
        ASSERT_TRUE(r.ok);
        EXPECT_STREQ("-unknown", r.o.file_to_load);
    }
}

// The old spelling warns and then acts like its replacement. --verbose fatal ahead of -no-de does
// not silence the warning, so the new level is not yet in force while the rest of the line is
// parsed. The short forms -h, -? and -V are not deprecated and stay quiet.
TEST(CommandLine, DeprecatedSpellingsWarnAndAct)
{
    struct
    {
        const char *line;
        const char *log;
    } cases[] = {
        {"-no-de", "WARN\tdeprecated: -no-de  use --no-de instead\n"},
        {"--verbose fatal -no-de", "WARN\tdeprecated: -no-de  use --no-de instead\n"},
        {"-glitch", "WARN\tdeprecated: -glitch  use --glitch instead\n"},
        {"-bench", "WARN\tdeprecated: -bench  use --one-shot instead\n"},
        {"-size 2x2", "WARN\tdeprecated: -size  use --size instead\n"},
        {"-weight 2", "WARN\tdeprecated: -weight  use --weight instead\n"},
        {"-h", ""},
        {"-?", ""},
        {"-V", ""},
    };
    for (auto &c : cases)
    {
        parsed r = run(c.line);
        EXPECT_TRUE(r.ok) << c.line;
        EXPECT_EQ(c.log, r.log) << c.line;
    }
    // The table above checks the messages; these runs check that the options take effect as well.
    EXPECT_FALSE(run("-no-de").o.render_de);
    EXPECT_TRUE(run("-glitch").o.show_glitches);
    EXPECT_TRUE(run("-bench").o.oneshot);
    EXPECT_EQ(2.0, run("-weight 2").o.weight);
    // Adding --glitch leaves the deprecation as the only warning, because the seam warning would
    // otherwise follow it.
    parsed t = run("-tile 2x3 --glitch");
    EXPECT_EQ("WARN\tdeprecated: -tile  use --tile instead\n", t.log);
    EXPECT_EQ(3, t.o.tile_height);
    parsed z = run("-zoom 4");
    EXPECT_EQ("WARN\tdeprecated: -zoom  use --zoom instead\n", z.log);
    EXPECT_EQ(4, z.o.zoom_frames);
}

TEST(CommandLine, HelpAndVersionStopParsing)
{
    // Parsing ends at --help. Otherwise --bogus would become the file name and extra would fail as
    // an unexpected argument.
    parsed a = run("--help --bogus extra");
    EXPECT_TRUE(a.ok && a.o.help);
    EXPECT_EQ(NULL, a.o.file_to_load);
    // In the other order --bogus is read before --help and is already stored as the file name.
    parsed b = run("--bogus --help");
    EXPECT_TRUE(b.ok && b.o.help);
    EXPECT_STREQ("--bogus", b.o.file_to_load);
    // One mode together with --help passes; the failure table has the case of two modes, which
    // stays an error even with --help.
    parsed c = run("--interactive --help");
    EXPECT_TRUE(c.ok && c.reconciled && c.o.help);
    // --tile 0 would log a fatal error if it were read, so the empty log proves that --version
    // stopped the parser.
    parsed d = run("--version --tile 0");
    EXPECT_TRUE(d.ok && d.o.version);
    EXPECT_EQ("", d.log);
}

// The expected widths fit max(53, 17 - e), where e is the binary exponent of the radius with a
// mantissa in [0.5, 1). For 1e-100, e is -332, which gives 349. A centre with an exponent above 2
// adds the excess: 1e30 has exponent 100 and adds 98, while -3.5 has exponent 2 and adds nothing.
// Both parts get the same width, whichever of them is large.
TEST(CommandLine, ViewIsReadAtThePrecisionOfItsRadius)
{
    struct
    {
        const char *line;
        mpfr_prec_t bits;
    } cases[] = {
        {"--view -0.75 0 1.5", 53},
        {"--view -1.75 0.01 1e-12", 56},
        {"--view 0 1 1e-100", 349},
        // a centre far from 0 needs its exponent's worth of bits more
        {"--view -3.5 0 1e-12", 56},
        {"--view 1e30 0 1", 53 + 98},
        {"--view 0 -1e30 1e-12", 56 + 98},
    };
    for (auto &c : cases)
    {
        parsed r = run(c.line);
        ASSERT_TRUE(r.ok && r.o.view_supplied) << c.line;
        EXPECT_EQ(c.bits, mpfr_get_prec(r.o.centerx)) << c.line;
        EXPECT_EQ(c.bits, mpfr_get_prec(r.o.centery)) << c.line;
        // The radius keeps 53 bits at any depth: its exponent carries the smallness, and only the
        // centre needs more digits.
        EXPECT_EQ(53, mpfr_get_prec(r.o.radius)) << c.line;
        // Releases the numbers, so it has to follow the last look at their precision.
        options_end(&r.o);
    }
    // The centre read again at the wider precision keeps the half it was given.
    parsed big = run("--view 1000000000000000000000000000000.5 0 1");
    // 1e30 takes 100 bits and the half one more. The 151 bits of the view hold both, but a value
    // that had passed through 53 bits would have lost the half.
    ASSERT_TRUE(big.ok);
    mpfr_t d;
    // 300 bits make the subtraction exact, so the difference is the stored half and not a rounding
    // of it.
    mpfr_init2(d, 300);
    mpfr_set_str(d, "1e30", 10, MPFR_RNDN);
    mpfr_sub(d, big.o.centerx, d, MPFR_RNDN);
    EXPECT_EQ(0, mpfr_cmp_d(d, 0.5));
    mpfr_clear(d);
    options_end(&big.o);

    parsed r = run("--view -0.75 0.1 1e-100");
    mpfr_t expect;
    // Rounding the same text once at 349 bits gives the only accepted value; 0.1 read at 53 bits
    // and then widened would differ from it.
    mpfr_init2(expect, 349);
    mpfr_set_str(expect, "0.1", 10, MPFR_RNDN);
    EXPECT_EQ(0, mpfr_cmp(expect, r.o.centery));
    // mpfr_set_prec discards the old value, so the variable can be reused for the radius at its
    // own 53 bits.
    mpfr_set_prec(expect, 53);
    mpfr_set_str(expect, "1e-100", 10, MPFR_RNDN);
    EXPECT_EQ(0, mpfr_cmp(expect, r.o.radius));
    mpfr_clear(expect);
    options_end(&r.o);

    // Beyond the cap the view is refused like a bad radius.
    struct
    {
        const char *line, *log;
    } refused[] = {
        {"--view -2 0 1e-1000000",
         "FATAL\t--view: radius 1e-1000000 needs 3321945 bits of precision, more than 1000000\n"},
        {"--view 0 1e300000 1e-290000",
         "FATAL\t--view: centre 1e300000 needs 1959953 bits of precision, more than 1000000\n"},
    };
    // Both rows exceed the cap of 1000000 bits by the same arithmetic. 1e-1000000 has exponent
    // -3321928, plus 17 gives 3321945. In the second row the radius needs 963376 and the centre
    // adds 996577, together 1959953, and the message then names the centre. The parser itself
    // refuses, so ok alone is checked.
    for (auto &c : refused)
    {
        parsed deep = run(c.line);
        EXPECT_FALSE(deep.ok) << c.line;
        EXPECT_EQ(c.log, deep.log);
    }
}

// A size given for one of window and image serves for both; given both, each keeps its own. Text
// after the second number is ignored, as in 640x480abc. The tiling rows warn but still succeed,
// and at most one seam warning appears: --no-de takes precedence over missing glitch colours.
TEST(CommandLine, ReconcilesSizesAndTilingWarnings)
{
    struct
    {
        const char *line;
        int width, height, win_width, win_height;
        const char *log;
    } cases[] = {
        {"--size 640x480", 640, 480, 640, 480, ""},
        {"--geometry 800x600", 800, 600, 800, 600, ""},
        {"--size 640x480 --geometry 800x600", 640, 480, 800, 600, ""},
        {"--size 640x480abc", 640, 480, 640, 480, ""},
        {"--tile 2 --no-de", 1280, 720, 1280, 720,
         "WARN\ttiling with --no-de is prone to seams at tile boundaries\n"},
        {"--tile 2", 1280, 720, 1280, 720,
         "WARN\ttiling with --no-glitch is prone to seams at tile boundaries\n"},
        {"--tile 2 --no-de --no-glitch", 1280, 720, 1280, 720,
         "WARN\ttiling with --no-de is prone to seams at tile boundaries\n"},
    };
    for (auto &c : cases)
    {
        parsed r = run(c.line);
        ASSERT_TRUE(r.ok && r.reconciled) << c.line;
        EXPECT_EQ(c.width, r.o.width) << c.line;
        EXPECT_EQ(c.height, r.o.height) << c.line;
        EXPECT_EQ(c.win_width, r.o.win_width) << c.line;
        EXPECT_EQ(c.win_height, r.o.win_height) << c.line;
        EXPECT_EQ(c.log, r.log) << c.line;
    }
}

// The usage text as it stood before the file formats and the progress
// display: every one of these lines must stay, in this order.
const char *const earlier_usage[] = {
    "./orbitlantern [argument]* [filename]",
    "Arguments:",
    "",
    "    --help              show this usage message and exit",
    "    --version           show the version string and exit",
    "",
    "    --view X Y R        set view coordinates to X + i Y @ R",
    "",
    "    --verbose level     set the log message verbosity",
    "                        valid levels (from quiet to noisy) are:",
    "                        fatal error warn notice info debug",
    "    --geometry WxH      set window size (default --size)",
    "    --size WxH          set image size (default --geometry)",
    "    --de                compute distance estimates (default)",
    "    --no-de             don't compute distance estimates",
    "    --no-approx         don't compute series approximation",
    "                        sometimes that optimisation breaks glitch fixing",
    "",
    "    --weight W          how dark to make the boundary (default 0.0)",
    "    --glitch            highlight glitches in ugly colours",
    "    --no-glitch         try to mask glitches (default)",
    "    --max-glitch G      percentage of glitches allowed (default 0.02)",
    "                        lower value gives better image at higher cost",
    "    --sharpness S       how sharp to make visible interior (default 0.01)",
    "                        lower value gives better image at higher cost",
    "    --timeout T         timeout after T seconds",
    "",
    "    --interactive       start in interactive mode (default)",
    "    --one-shot          render one image and exit",
    "    --tile N[xM]        render a large image as NxM tiles",
    "                        M defaults to N if it isn't specified",
    "                        final image size is (W*N)x(H*M)",
    "    --zoom F            render a zoom-in sequence of F frames",
    "                        can be combined with --tile",
    "    --overhead          quit after startup without rendering anything",
    "                        might be useful for benchmarking",
    "",
    "Only use at most one of: --interactive --oneshot (--tile --zoom)",
    "",
    "If a filename argument is given, it will be loaded to set the",
    "viewing parameters.",
};

TEST(Usage, EarlierLinesStayInOrderAroundTheNewOptions)
{
    std::string out = capture_stdout([] { print_usage("./orbitlantern"); });
    std::vector<std::string> lines;
    // Cuts the output at newlines. The ASSERT also guards the loop: without a final newline end
    // would be npos, end + 1 would wrap to 0 and the scan would start over.
    for (size_t pos = 0; pos < out.size();)
    {
        size_t end = out.find('\n', pos);
        ASSERT_NE(std::string::npos, end) << "every line ends in a newline";
        lines.push_back(out.substr(pos, end - pos));
        pos = end + 1;
    }
    // The earlier lines are a subsequence; the others are the new options.
    std::vector<std::string> added;
    // Index of the next earlier line to be met. Taking each match as soon as it comes finds the
    // sequence whenever it is there, and whatever does not match is kept in added, in output
    // order.
    size_t k = 0;
    for (const std::string &l : lines)
    {
        // The bound is tested first, so nothing is read past the array once all the earlier lines
        // have been met.
        if (k < sizeof(earlier_usage) / sizeof(earlier_usage[0]) && l == earlier_usage[k])
        {
            k += 1;
        }
        else
        {
            added.push_back(l);
        }
    }
    // k reaches the array's length only if every earlier line was found in order; if not, it stops
    // at the first one missing.
    EXPECT_EQ(sizeof(earlier_usage) / sizeof(earlier_usage[0]), k) << out;
    // Compared in order and line by line, so continuation lines count as entries of their own. A
    // new option outside the colour list must be added here, at its place in the output.
    std::vector<std::string> expected_added = {
        "    --no-rebase         don't rebase deviations onto the reference start",
        "                        (one reference a pass, glitches cured by more passes)",
        "    --no-bla            don't take bilinear approximation steps",
        "                        (rebasing with plain iterations: slower)",
        "    --format F          file format of saved images: ppm (default), png or exr",
        "    --progress          show a progress line on standard error",
        "                        (default when standard error is a terminal)",
        "    --no-progress       don't show progress on standard error or in the title",
        "    --part I/N          render only part I of N of the batch images",
        "                        (0 <= I < N); the N parts make up the whole run",
        "    --output PREFIX     name files PREFIX_FFFF_RR_CC.EXT (batch) and",
        "                        PREFIX_NNNN.EXT (screenshots); the directory",
        "                        must exist",
        "    --overwrite         replace existing files; without it a complete",
        "                        image of the right size is kept and not rendered",
        "                        again, and any other file stops the run",
    };
    // the colour options come after every earlier line
    int colour_count = 0;
    // The colour lines are taken from the program's own list, so a change to that list needs no
    // change in this test.
    const char *const *colour_lines = colour_usage_lines(&colour_count);
    for (int c = 0; c < colour_count; ++c)
    {
        expected_added.push_back(colour_lines[c]);
    }
    EXPECT_EQ(expected_added, added);
    // 41 earlier lines and 16 added ones make the 57; the colour lines come on top.
    EXPECT_EQ(57u + (size_t)colour_count, lines.size());
    // Counts the newlines before the last "viewing parameters." line and adds 1, which is that
    // line's number from 1. It must be 57, so that just the colour lines follow. If the text is
    // absent the result is 0 and the check fails.
    EXPECT_EQ(lines.size() - (size_t)colour_count,
              out.rfind("viewing parameters.\n") == std::string::npos
                  ? 0
                  : (size_t)std::count(out.begin(), out.begin() + (long)out.rfind("viewing parameters.\n"), '\n') + 1)
        << "the colour options follow the last earlier line";
    // Position 0 means that the name passed to print_usage opens the text, with nothing printed
    // before it.
    EXPECT_EQ(0u, out.find("./orbitlantern [argument]* [filename]\nArguments:\n\n"));
    // The subsequence check would let a new line slip in between these; searching for the block as
    // one string does not.
    EXPECT_NE(std::string::npos,
              out.find("\nOnly use at most one of: --interactive --oneshot (--tile --zoom)\n\n"
                       "If a filename argument is given, it will be loaded to set the\n"
                       "viewing parameters.\n"));
    // The deprecated spelling is still accepted on the command line but must not be advertised.
    EXPECT_EQ(std::string::npos, out.find("-bench"));
}
