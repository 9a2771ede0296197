// Independent readers of the PNG and EXR files the program writes: libpng and
// OpenEXR's C++ library, used directly.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

struct png_image_file
{
    bool ok = false;
    int width = 0, height = 0;
    int bit_depth = 0, colour_type = -1;
    std::vector<unsigned char> pixels;                      // RGB, top row first
    std::vector<std::pair<std::string, std::string>> texts; // text chunks in file order
};

// Reads an 8-bit RGB PNG with its text chunks.
png_image_file read_png(const std::string &path);
// Value of the first text chunk `key` ("" when absent).
std::string png_chunk_text(const png_image_file &image, const std::string &key);

struct exr_image_file
{
    bool ok = false;
    std::string error;
    int width = 0, height = 0;
    std::map<std::string, int> channel_types;           // name -> 1 half, 2 float
    std::map<std::string, std::vector<float>> channels; // name -> pixels, top row first
    std::map<std::string, std::string> strings;         // string attributes
    std::vector<std::string> core_errors; // what OpenEXR's C core says reading the header
};

// Reads every channel of a scan-line EXR as floats, and its string attributes,
// with OpenEXR's C++ library; then the header again with its C core, which
// checks the types of the attributes it knows.
exr_image_file read_exr(const std::string &path);

// The sRGB byte that the linear value encodes (the inverse of the EXR colour).
int linear_to_srgb_byte(float linear);
