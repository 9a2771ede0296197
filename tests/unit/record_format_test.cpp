// File formats of saved images by name, and the reading of the metadata block
// that the PNG and EXR writers turn into text chunks and attributes.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record.h"

TEST(RecordFormat, NamesAreTheExtensions)
{
    struct
    {
        const char *name;
        bool ok;
        enum record_format format;
    } cases[] = {
        {"ppm", true, record_ppm},   {"png", true, record_png}, {"exr", true, record_exr},
        {"PNG", false, record_ppm},  {"", false, record_ppm},   {"pngx", false, record_ppm},
        {"jpeg", false, record_ppm}, {"ex", false, record_ppm},
    };
    for (auto &c : cases)
    {
        enum record_format f = record_ppm;
        EXPECT_EQ(c.ok, record_format_parse(c.name, &f)) << c.name;
        EXPECT_EQ(c.format, f) << c.name;
        if (c.ok)
        {
            EXPECT_STREQ(c.name, record_format_name(f));
        }
    }
    struct record s;
    record_begin(&s);
    EXPECT_STREQ("ppm", record_extension(&s));
    s.format = record_exr;
    EXPECT_STREQ("exr", record_extension(&s));
    record_end(&s);
}

TEST(RecordFormat, MetadataBlockEntries)
{
    struct
    {
        const char *block;
        std::vector<std::pair<std::string, std::string>> entries;
    } cases[] = {
        {"# orbitlantern -7.5e-01 + 0e+00 i @ 1.5e+00\n# software orbitlantern\n# zoom no\n",
         {{"orbitlantern", "-7.5e-01 + 0e+00 i @ 1.5e+00"},
          {"software", "orbitlantern"},
          {"zoom", "no"}}},
        // the last line may lack its newline; a value keeps its blanks
        {"# filename my view.kfr\n# tiling no", {{"filename", "my view.kfr"}, {"tiling", "no"}}},
        // a key alone has an empty value; an empty value after the blank too
        {"# alone\n# empty \n", {{"alone", ""}, {"empty", ""}}},
        // lines without the prefix are read as they stand
        {"key value\n", {{"key", "value"}}},
        {"", {}},
    };
    for (auto &c : cases)
    {
        std::vector<std::pair<std::string, std::string>> got;
        struct record_entry e;
        const char *pos = c.block;
        while (record_next_entry(&pos, &e))
        {
            got.emplace_back(std::string(e.key, e.key_length),
                             std::string(e.value, e.value_length));
        }
        EXPECT_EQ(c.entries, got) << c.block;
        EXPECT_EQ(c.block + strlen(c.block), pos) << "the whole block is read";
    }
    const char *none = NULL;
    struct record_entry e;
    EXPECT_FALSE(record_next_entry(&none, &e));
}
