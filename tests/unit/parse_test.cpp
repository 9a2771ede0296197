// File loading, line splitting and the log lines of loading a parameter file.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "parse.h"
#include "parse_check.h"

namespace {

// Every piece the splitter returns until it returns null.
std::vector<std::string> split_all(const char *text, char separator, bool lines)
{
    // The splitters take a char ** and hand out pieces of the text itself, so they work on a
    // writable copy instead of the literal.
    std::string copy(text);
    char *cursor = &copy[0];
    std::vector<std::string> pieces;
    char *piece;
    // Only a null pointer ends the loop. An empty piece is a valid result: "/a/" yields "", "a"
    // and "" before the null. The separator is ignored when lines is set.
    while ((piece = lines ? parse_line(&cursor) : parse_separator(&cursor, separator)))
    {
        pieces.push_back(piece);
        // Stops a splitter that never returns null from looping forever; the cursor check below
        // then reports it.
        if (pieces.size() > 100)
        {
            break;
        }
    }
    // After the last piece the cursor must be null, which is what makes the following call return
    // null.
    EXPECT_EQ(NULL, cursor);
    return pieces;
}

// The process id keeps test processes that run at the same time from using each other's files.
std::string temp_path(const char *name)
{
    return testing::TempDir() + "orbitlantern_parse_" + std::to_string(getpid()) + "_" + name;
}

void write_file(const std::string &path, const std::string &content)
{
    // Binary mode, so that line ends and zero bytes reach the file unchanged.
    FILE *f = fopen(path.c_str(), "wb");
    // ASSERT leaves only this function, and works only because it returns void; the calling test
    // carries on.
    ASSERT_TRUE(f);
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
}

// Loads `path` with the log captured and compares the log with `format`
// (whose "%1$s" is the path) and the view with cx, cy, cz (null: refused).
void expect_load(const std::string &path, const char *format, const char *cx, const char *cy,
                 const char *cz)
{
    mpfr_t x, y, z;
    mpfr_init2(x, 53);
    mpfr_init2(y, 53);
    mpfr_init2(z, 53);
    bool loaded = false;
    std::string log =
        capture_log(LOG_NOTICE, [&] { loaded = load_parameter_file(path.c_str(), x, y, z); });
    char expected[1024];
    // The path is the only argument. A format with %1$s can repeat it, while a plain %s uses it
    // once. A result longer than the buffer would be cut and fail the comparison.
    snprintf(expected, sizeof(expected), format, path.c_str());
    EXPECT_EQ(expected, log);
    EXPECT_EQ(cx != NULL, loaded);
    // The view is compared only if one was both expected and loaded; a disagreement between the
    // two has been reported just above.
    if (loaded && cx)
    {
        EXPECT_TRUE(mpfr_matches(x, cx, 53));
        EXPECT_TRUE(mpfr_matches(y, cy, 53));
        EXPECT_TRUE(mpfr_matches(z, cz, 53, 1));
    }
    mpfr_clear(x);
    mpfr_clear(y);
    mpfr_clear(z);
}

} // namespace

TEST(ParseSeparator, SplitsAndAdvances)
{
    struct
    {
        const char *text;
        char separator;
        // Empty pieces are kept, so n separators give n + 1 pieces: "a/b//c" has three and gives
        // four, and an empty text gives one empty piece.
        std::vector<std::string> pieces;
    } cases[] = {
        {"a/b//c", '/', {"a", "b", "", "c"}},
        {"/a/", '/', {"", "a", ""}},
        {"no separator", '/', {"no separator"}},
        {"", '/', {""}},
        {"a\0b", 0, {"a"}},
    };
    for (auto &c : cases)
    {
        EXPECT_EQ(c.pieces, split_all(c.text, c.separator, false)) << c.text;
    }
}

// Covers both a cursor that has run out, which is how a loop over the pieces ends, and a missing
// cursor.
TEST(ParseSeparator, NullSourceOrCursorGivesNull)
{
    char *cursor = NULL;
    EXPECT_EQ(NULL, parse_separator(&cursor, '/'));
    EXPECT_EQ(NULL, parse_separator(NULL, '/'));
    EXPECT_EQ(NULL, parse_line(&cursor));
    EXPECT_EQ(NULL, parse_line(NULL));
}

TEST(ParseLine, LineEndsAndByteOrderMarks)
{
    struct
    {
        const char *text;
        // A carriage return is dropped only right before a newline, so "b\rc" stays whole. A byte
        // order mark is dropped at the start of a line, not at its end, and an incomplete one is
        // kept as text. A final newline is followed by one more, empty line. The literal with the
        // marks is split before "first" because its f would otherwise be read as part of the hex
        // escape.
        std::vector<std::string> lines;
    } cases[] = {
        {"a\nb\n", {"a", "b", ""}},
        {"a\r\nb\r\n", {"a", "b", ""}},
        {"a\nlast", {"a", "last"}},
        {"b\rc\r\n", {"b\rc", ""}},
        {"\xef\xbb\xbf"
         "first\n\xef\xbb\xbfsecond\r\nthird\xef\xbb\xbf",
         {"first", "second", "third\xef\xbb\xbf"}},
        {"\xef\xbb", {"\xef\xbb"}},
        {"\r\n\r\n", {"", "", ""}},
    };
    for (auto &c : cases)
    {
        EXPECT_EQ(c.lines, split_all(c.text, '\n', true)) << c.text;
    }
}

TEST(LoadFile, ReadsWholeFilesWithATerminatingZero)
{
    // The second content has six bytes with a zero at index 3, so a length taken with strlen would
    // be 3. The third is large enough to show that long files arrive whole.
    const std::string contents[] = {"x", std::string("P6\n\0\xff\0", 6), std::string(70000, 'y')};
    for (const std::string &content : contents)
    {
        std::string path = temp_path("load");
        write_file(path, content);
        // Starts at a value no file can have, so the check fails if load_file leaves it untouched.
        int length = -1;
        char *buffer = load_file(path.c_str(), &length);
        ASSERT_TRUE(buffer);
        EXPECT_EQ((int)content.size(), length);
        // memcmp, because a string comparison would stop at the first zero byte.
        EXPECT_EQ(0, memcmp(buffer, content.data(), content.size()));
        // The terminating zero lies behind the counted bytes and is not part of length.
        EXPECT_EQ(0, buffer[length]);
        // The buffer belongs to the caller, who releases it with free.
        free(buffer);
        unlink(path.c_str());
    }
}

TEST(LoadFile, DeclinesMissingEmptyAndUnreadableFiles)
{
    std::string empty = temp_path("empty");
    write_file(empty, "");
    // A directory exists under its name but has no content to read as a file.
    std::string dir = temp_path("dir");
    mkdir(dir.c_str(), 0700);
    const std::string paths[] = {temp_path("missing"), empty, dir};
    for (const std::string &path : paths)
    {
        int length = -1;
        EXPECT_EQ(NULL, load_file(path.c_str(), &length)) << path;
        // On refusal the length must be set to 0, not left at -1.
        EXPECT_EQ(0, length) << path;
    }
    unlink(empty.c_str());
    rmdir(dir.c_str());
}

TEST(LoadFileDeathTest, NullNameAsserts)
{
    int length;
    // The call runs in a child process, which must die and print a message containing "filename".
    EXPECT_DEATH(load_file(NULL, &length), "filename");
}

TEST(LoadParameterFile, LogsOneLinePerOutcome)
{
    struct
    {
        const char *name;
        const char *content; // null: the file does not exist
        const char *format;
        bool loaded;
    } cases[] = {
        {"missing", NULL, "ERROR\tfailed to load file: %s\n", false},
        {"empty", "", "ERROR\tfailed to load file: %s\n", false},
        {"garbage", "\x01\x02 not a view\n",
         "ERROR\t%1$s: no view found\nERROR\tfailed to parse file: %1$s\n", false},
        {"valid", "Re: -1.75\r\nIm: 0.01\r\nZoom: 1E10", "NOTICE\tloaded parameter file: %s\n",
         true},
    };
    for (auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string path = temp_path(c.name);
        // An empty string still creates a file, of length 0; only null leaves the path without
        // one.
        if (c.content)
        {
            write_file(path, c.content);
        }
        if (c.loaded)
        {
            // The file gives Im 0.01 and Zoom 1E10, which load as -0.01 and 2 / 1E10 = 2e-10. It
            // also has carriage returns and no final newline.
            expect_load(path, c.format, "-1.75", "-0.01", "2e-10");
        }
        else
        {
            expect_load(path, c.format, NULL, NULL, NULL);
        }
        // For the missing file this fails, and the result is ignored.
        unlink(path.c_str());
    }
}

// "file/Entry" picks an entry when no file of the whole name exists; the
// ERROR lines name the reasons of a refusal before the failure itself.
TEST(LoadParameterFile, EntriesByNameAndRefusalReasons)
{
    std::string dir = temp_path("entries");
    mkdir(dir.c_str(), 0700);
    // The Julia entry comes first, so loading the file without an entry name shows that it is
    // passed over in favour of Whole: corners -2/1/-1.5/1.5 give (-0.5, 0) and radius 1.5.
    // Seahorse has magnification 250, so radius 1 / 250 = 0.004. Entry names match without regard
    // to case, as the WHOLE row shows.
    write_file(dir + "/views.par",
               "Zorro { ; a Julia set\n  reset=2004 type=julia corners=-1.5/1.5/-1.125/1.125\n  }\n"
               "Whole {\n  reset=2004 type=mandel corners=-2/1/-1.5/1.5\n  }\n"
               "Seahorse {\n  reset=2004 type=mandel center-mag=-0.74529/0.11307/250\n  }\n");
    // With no other entry to fall back on, the refusal names the type that was found.
    write_file(dir + "/julia.par", "Zorro {\n  type=julia corners=-1.5/1.5/-1.125/1.125\n  }\n");
    // A directory whose name looks like a parameter file, holding a file
    // named like an entry: the path is a path.
    mkdir((dir + "/dir.par").c_str(), 0700);
    write_file(dir + "/dir.par/Seahorse", "Re: -1.75\nIm: 0.01\nZoom: 1E10\n");
    struct
    {
        const char *name;
        const char *expected; // "%1$s" is the name as given
        const char *cx;       // null: refused
        const char *cy;
        const char *cz;
    } cases[] = {
        {"views.par", "NOTICE\tloaded parameter file: %1$s\n", "-0.5", "0", "1.5"},
        {"views.par/Seahorse", "NOTICE\tloaded parameter file: %1$s\n", "-0.74529", "0.11307",
         "0.004"},
        {"views.par/WHOLE", "NOTICE\tloaded parameter file: %1$s\n", "-0.5", "0", "1.5"},
        {"dir.par/Seahorse", "NOTICE\tloaded parameter file: %1$s\n", "-1.75", "-0.01", "2e-10"},
        {"views.par/Zorro",
         "ERROR\t%1$s: Fractint entry 'Zorro' has type=julia, not the Mandelbrot set\n"
         "ERROR\tfailed to parse file: %1$s\n",
         NULL, NULL, NULL},
        {"views.par/Nobody",
         "ERROR\t%1$s: no Fractint entry named 'Nobody'\nERROR\tfailed to parse file: %1$s\n", NULL,
         NULL, NULL},
        {"julia.par",
         "ERROR\t%1$s: Fractint entry 'Zorro' has type=julia, not the Mandelbrot set\n"
         "ERROR\tfailed to parse file: %1$s\n",
         NULL, NULL, NULL},
        {"views.par/", "ERROR\tfailed to load file: %1$s\n", NULL, NULL, NULL},
        {"missing.par/Seahorse", "ERROR\tfailed to load file: %1$s\n", NULL, NULL, NULL},
        {"dir.par/Nobody", "ERROR\tfailed to load file: %1$s\n", NULL, NULL, NULL},
    };
    for (auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        expect_load(dir + "/" + c.name, c.expected, c.cx, c.cy, c.cz);
    }
    // Files go before the directories that hold them, since rmdir removes only empty ones.
    unlink((dir + "/dir.par/Seahorse").c_str());
    rmdir((dir + "/dir.par").c_str());
    unlink((dir + "/views.par").c_str());
    unlink((dir + "/julia.par").c_str());
    rmdir(dir.c_str());
}
