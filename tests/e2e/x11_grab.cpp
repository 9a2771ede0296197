// Read-backs of a window's contents from the X server.
#include "x11_grab.h"

#include <stdlib.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{

// Grabs are made while windows come and go: a failed request is an empty
// frame, not the end of the test process.
int ignore_errors(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

x11_grabber::x11_grabber(const std::string &name)
{
    XSetErrorHandler(ignore_errors);
    display = XOpenDisplay(name.c_str());
}

x11_grabber::~x11_grabber()
{
    if (display)
    {
        XCloseDisplay((Display *)display);
    }
}

x11_frame x11_grabber::grab(const std::string &window) const
{
    x11_frame f;
    Display *d = (Display *)display;
    Window w = (Window)strtoul(window.c_str(), NULL, 0);
    XWindowAttributes a;
    if (!d || !XGetWindowAttributes(d, w, &a))
    {
        return f;
    }
    XImage *image = XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (!image)
    {
        return f;
    }
    f.width = a.width;
    f.height = a.height;
    f.rgb.resize((size_t)f.width * f.height * 3);
    for (int y = 0; y < f.height; ++y)
    {
        for (int x = 0; x < f.width; ++x)
        {
            unsigned long p = XGetPixel(image, x, y);
            unsigned char *o = &f.rgb[((size_t)y * f.width + x) * 3];
            o[0] = (unsigned char)((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
            o[1] = (unsigned char)((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
            o[2] = (unsigned char)((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
        }
    }
    XDestroyImage(image);
    return f;
}
