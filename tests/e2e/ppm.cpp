// Reads the binary PPM files the program writes.
#include "ppm.h"

#include <stdio.h>

#include "run_program.h"

// Every early return leaves ok false but keeps the fields read so far, so only ok tells a complete
// image from a partial one.
ppm read_ppm(const std::string &path)
{
    ppm image;
    std::string data = read_file(path);
    size_t pos = 0;
    // Leaves pos just behind the newline; after the maxval line that is the first pixel byte.
    auto line = [&](std::string &out) {
        size_t end = data.find('\n', pos);
        if (end == std::string::npos)
        {
            return false;
        }
        out = data.substr(pos, end - pos);
        pos = end + 1;
        return true;
    };
    std::string l;
    if (!line(l) || l != "P6")
    {
        return image;
    }
    while (pos < data.size() && data[pos] == '#')
    {
        line(l);
        image.comments.push_back(l);
    }
    if (!line(l) || sscanf(l.c_str(), "%d %d", &image.width, &image.height) != 2)
    {
        return image;
    }
    if (!line(l) || sscanf(l.c_str(), "%d", &image.maxval) != 1)
    {
        return image;
    }
    image.pixel_bytes = data.size() - pos;
    image.pixels.assign(data.begin() + pos, data.end());
    // The cast makes the product a size_t. A 64x36 image needs 64 * 36 * 3 = 6912 bytes; fewer or
    // more leave ok false.
    image.ok = image.pixel_bytes == (size_t)image.width * image.height * 3;
    return image;
}

std::string ppm_meta(const ppm &image, const std::string &key)
{
    // The trailing space ends the key, so view.re cannot match a view.real line. The first match
    // wins.
    std::string prefix = "# " + key + " ";
    for (const std::string &c : image.comments)
    {
        if (c.compare(0, prefix.size(), prefix) == 0)
        {
            return c.substr(prefix.size());
        }
    }
    return "";
}
