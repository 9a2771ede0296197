// Reads the binary PPM files the program writes.
#pragma once

#include <string>
#include <vector>

struct ppm
{
    bool ok = false;
    std::vector<std::string> comments; // comment lines without their newline
    int width = 0, height = 0, maxval = 0;
    std::vector<unsigned char> pixels; // width * height * 3 bytes, top row first
    size_t pixel_bytes = 0;            // bytes after the header, as found in the file
};

// Parses a P6 file as written by the program: "P6", comment lines, "W H",
// "255", then the pixel bytes.
ppm read_ppm(const std::string &path);

// Value of metadata key `key` in the comment block ("" when absent).
std::string ppm_meta(const ppm &image, const std::string &key);
