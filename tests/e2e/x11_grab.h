// Read-backs of a window's contents from the X server, for tests that look
// at what the program shows (as opposed to the images it saves).
#pragma once

#include <string>
#include <vector>

struct x11_frame
{
    int width = 0, height = 0;
    std::vector<unsigned char> rgb; // top row first, 3 bytes a pixel
};

// A connection to one X display; false from ok() when it cannot be opened.
struct x11_grabber
{
    void *display = nullptr;
    explicit x11_grabber(const std::string &name);
    ~x11_grabber();
    bool ok() const { return display != nullptr; }
    // The window's contents now (an empty frame when it cannot be read).
    x11_frame grab(const std::string &window) const;
};
