// The OpenGL context of a run: a window through GLFW for interactive mode, a
// headless context through EGL for batch runs, which need no display (with a
// window as the fallback where EGL gives no 4.1 context).
#pragma once

// Declared as GLFW does, so that this header leaves the order of the GL
// headers to its includers.
typedef struct GLFWwindow GLFWwindow;

struct context
{
    GLFWwindow *window; // the window; null when headless
    bool glfw;          // GLFW was started, so glfwTerminate is due
    void *egl_display;  // EGLDisplay of the headless context, else null
    void *egl_context;  // EGLContext
    void *egl_surface;  // pbuffer that stands in for the window's framebuffer
    bool closing;       // close flag of a headless run
    int major, minor;   // OpenGL version asked for and obtained (4.1 or 3.3)
    int windowed_x, windowed_y;           // where the window was before full screen
    int windowed_width, windowed_height;  // and its size then
};

// With `need_window` false, creates a headless EGL context with a `width` x
// `height` pbuffer, OpenGL 4.1 core; else, or when EGL gives none, a hidden
// 1 x 1 window (resizable when `need_window`: the interactive window) with an
// OpenGL 4.1 core context, else 3.3 core; with no display
// either, a headless context again, 4.1 core, else 3.3 core. Makes it current
// and loads the OpenGL entry points. Returns false after a FATAL line.
bool context_begin(struct context *c, bool need_window, int width, int height);
// Releases the context and the window system; safe on a zeroed record.
void context_end(struct context *c);
// Gives the window (still hidden and 1 x 1 after context_begin) its size, and
// when `limit` > 0 the largest size it can be resized to, and shows it; a
// headless context already has its size.
void context_show(struct context *c, int width, int height, int limit);
// The size of the window's framebuffer in pixels (0 x 0 when headless or
// minimised).
void context_framebuffer_size(const struct context *c, int *width, int *height);
// Switches the window to full screen on the primary monitor, or back to the
// place and size it had before.
void context_toggle_fullscreen(struct context *c);
// Processes window events, sleeping at most `seconds` until one arrives.
void context_wait_events(struct context *c, double seconds);
// The close flag: set by the window's close button, or by the program.
bool context_should_close(const struct context *c);
void context_set_should_close(struct context *c);
// Processes pending window events; with `wait` sleeps until one arrives.
// Headless there are no events and it returns at once.
void context_events(struct context *c, bool wait);
// Presents the frame (nothing to present when headless).
void context_swap(struct context *c);
