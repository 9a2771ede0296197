// Writes every parameter-file fixture of the unit tests into a directory, one
// file each, as the fuzzer's seed corpus.
#include <stdio.h>

#include <string>

#include "parse_fixtures.h"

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
        std::string path = std::string(argv[1]) + "/" + c.name;
        FILE *f = fopen(path.c_str(), "wb");
        if (!f || fwrite(c.input.data(), 1, c.input.size(), f) != c.input.size())
        {
            fprintf(stderr, "parse_corpus: cannot write %s\n", path.c_str());
            if (f)
            {
                fclose(f);
            }
            return 1;
        }
        fclose(f);
        ++written;
    }
    printf("%d seed files\n", written);
    return 0;
}
