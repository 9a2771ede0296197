// Writes every parameter-file and palette fixture of the unit tests into a
// directory, one file each, as the fuzzer's seed corpus.
#include <stdio.h>

#include <string>

#include "palette_fixtures.h"
#include "parse_fixtures.h"

// Writes `input` to DIR/NAME; false after a message on standard error.
static bool write_seed(const std::string &dir, const std::string &name, const std::string &input)
{
    std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(input.data(), 1, input.size(), f) == input.size();
    if (f)
    {
        ok = fclose(f) == 0 && ok;
    }
    if (!ok)
    {
        fprintf(stderr, "parse_corpus: cannot write %s\n", path.c_str());
    }
    return ok;
}

int main(int argc, char **argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: parse_corpus DIRECTORY\n");
        return 1;
    }
    int written = 0;
    for (const parse_fixtures::view_case &c : parse_fixtures::all_cases())
    {
        if (!write_seed(argv[1], c.name, c.input))
        {
            return 1;
        }
        ++written;
    }
    for (const palette_fixtures::palette_case &c : palette_fixtures::all_cases())
    {
        if (!write_seed(argv[1], std::string("palette-") + c.name, c.input))
        {
            return 1;
        }
        ++written;
    }
    printf("%d seed files\n", written);
    return 0;
}
