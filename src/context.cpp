// The OpenGL context of a run: a window through GLFW for interactive mode, a
// headless context through EGL for batch runs, which need no display (with a
// window as the fallback where EGL gives no 4.1 context).
#include "context.h"

#include <string.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
// EGL's platform header would otherwise pull in Xlib and its macros.
#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "logging.h"

// Opens the window with an OpenGL core context of the given version,
// resizable when `resizable`; logs at `level` and returns null when that fails.
static GLFWwindow *create_window(enum log_level_t level, int major, int minor, int width,
                                 int height, bool resizable)
{
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, major);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, minor);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GL_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, resizable ? GL_TRUE : GL_FALSE);
    // Shown once its size has been checked against the GPU's limits.
    glfwWindowHint(GLFW_VISIBLE, GL_FALSE);
    GLFWwindow *window = glfwCreateWindow(width, height, "orbitlantern", NULL, NULL);
    if (!window)
    {
        log_message(level, "couldn't create window with OpenGL core %d.%d context\n", major, minor);
    }
    return window;
}

static bool open_window(struct context *c, int width, int height, bool resizable)
{
    c->major = 4;
    c->minor = 1;
    c->window = create_window(LOG_WARN, 4, 1, width, height, resizable);
    if (!c->window)
    {
        c->major = 3;
        c->minor = 3;
        c->window = create_window(LOG_ERROR, 3, 3, width, height, resizable);
    }
    if (!c->window)
    {
        log_message(LOG_FATAL, "couldn't create window\n");
        return false;
    }
    glfwMakeContextCurrent(c->window);
    glewExperimental = GL_TRUE;
    glewInit();
    return true;
}

// True when the space-separated extension list `list` names `name`.
static bool has_extension(const char *list, const char *name)
{
    size_t n = strlen(name);
    for (const char *p = list; p && *p;)
    {
        const char *end = strchr(p, ' ');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        if (len == n && strncmp(p, name, n) == 0)
        {
            return true;
        }
        p = end ? end + 1 : NULL;
    }
    return false;
}

enum
{
    max_displays = 16
};

// The EGL displays worth trying, best first: the hardware devices (a GPU
// node's card, through the vendor's device platform), then software devices
// (llvmpipe), then Mesa's surfaceless platform, then the default display.
// They are not initialised yet: initialising one loads and starts its driver,
// so open_headless initialises each only when its turn comes.
static int egl_displays(EGLDisplay *out, const char **kinds)
{
    const char *client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    PFNEGLGETPLATFORMDISPLAYEXTPROC get_platform_display =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    EGLDisplay candidates[max_displays + 2];
    const char *candidate_kinds[max_displays + 2];
    int n = 0;
    if (get_platform_display && has_extension(client, "EGL_EXT_platform_device"))
    {
        PFNEGLQUERYDEVICESEXTPROC query_devices =
            (PFNEGLQUERYDEVICESEXTPROC)eglGetProcAddress("eglQueryDevicesEXT");
        PFNEGLQUERYDEVICESTRINGEXTPROC query_device_string =
            (PFNEGLQUERYDEVICESTRINGEXTPROC)eglGetProcAddress("eglQueryDeviceStringEXT");
        EGLDeviceEXT devices[max_displays];
        EGLint found = 0;
        if (query_devices && query_device_string &&
            query_devices(max_displays, devices, &found) && found > 0)
        {
            for (int software = 0; software < 2; ++software)
            {
                for (EGLint d = 0; d < found; ++d)
                {
                    const char *ext = query_device_string(devices[d], EGL_EXTENSIONS);
                    if (has_extension(ext, "EGL_MESA_device_software") == (software == 1))
                    {
                        candidate_kinds[n] = software ? "software device" : "device";
                        candidates[n++] =
                            get_platform_display(EGL_PLATFORM_DEVICE_EXT, devices[d], NULL);
                    }
                }
            }
        }
    }
    if (get_platform_display && has_extension(client, "EGL_MESA_platform_surfaceless"))
    {
        candidate_kinds[n] = "surfaceless platform";
        candidates[n++] =
            get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL);
    }
    candidate_kinds[n] = "default display";
    candidates[n++] = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    int count = 0;
    for (int k = 0; k < n; ++k)
    {
        if (candidates[k] == EGL_NO_DISPLAY)
        {
            continue;
        }
        bool seen = false;
        for (int j = 0; j < count; ++j)
        {
            seen = seen || out[j] == candidates[k];
        }
        if (!seen)
        {
            kinds[count] = candidate_kinds[k];
            out[count++] = candidates[k];
        }
    }
    return count;
}

// Creates an OpenGL core context of the given version with a pbuffer on
// `display` and makes it current; false (nothing left behind) when refused.
static bool egl_try(struct context *c, EGLDisplay display, int major, int minor, int width,
                    int height)
{
    if (!eglBindAPI(EGL_OPENGL_API))
    {
        return false;
    }
    // Nothing is presented in a headless run, but a context made current
    // with a surface is one every EGL version accepts.
    const EGLint config_attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                     EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
    EGLConfig config;
    EGLint configs = 0;
    if (!eglChooseConfig(display, config_attribs, &config, 1, &configs) || configs < 1)
    {
        return false;
    }
    const EGLint context_attribs[] = {EGL_CONTEXT_MAJOR_VERSION_KHR, major,
                                      EGL_CONTEXT_MINOR_VERSION_KHR, minor,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK_KHR,
                                      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT_KHR,
                                      EGL_CONTEXT_FLAGS_KHR,
                                      EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE_BIT_KHR, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attribs);
    if (context == EGL_NO_CONTEXT)
    {
        return false;
    }
    const EGLint surface_attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surface_attribs);
    if (surface == EGL_NO_SURFACE || !eglMakeCurrent(display, surface, surface, context))
    {
        if (surface != EGL_NO_SURFACE)
        {
            eglDestroySurface(display, surface);
        }
        eglDestroyContext(display, context);
        return false;
    }
    c->egl_display = display;
    c->egl_context = context;
    c->egl_surface = surface;
    c->major = major;
    c->minor = minor;
    return true;
}

// Loads the OpenGL entry points for the current EGL context. GLEW as shipped
// by distributions is built for GLX: glewInit loads the core and extension
// entry points through glXGetProcAddress and then fails at the GLX part
// (no GLX display), which this program does not use. With the GL vendor-
// neutral dispatch library those entry points are dispatch stubs that serve
// whatever context is current, EGL's included; so that result counts as
// success once the entry points the renderer needs are checked to be there.
static bool egl_load(const struct context *c)
{
    glewExperimental = GL_TRUE;
    GLenum r = glewInit();
    if (r != GLEW_OK && r != GLEW_ERROR_NO_GLX_DISPLAY)
    {
        log_message(LOG_ERROR, "couldn't load OpenGL entry points: %s\n",
                    (const char *)glewGetErrorString(r));
        return false;
    }
    bool loaded = glCreateShader && glTransformFeedbackVaryings && glBeginTransformFeedback &&
                  glGenVertexArrays && glGenFramebuffers && glMapBufferRange && glGetQueryObjectuiv;
    if (c->major > 3)
    {
        loaded = loaded && glUniform1d && glUniform2dv && glVertexAttribLPointer;
    }
    if (!loaded)
    {
        log_message(LOG_ERROR, "couldn't load OpenGL entry points: missing functions\n");
    }
    return loaded;
}

// Creates the headless context on the first EGL display that gives one,
// OpenGL 4.1 core, else 3.3 core. `quiet` is the attempt that comes before a
// window: it asks for 4.1 only, since a window may still give 4.1 where EGL
// does not, and it leaves its failures to the DEBUG level, since a window
// follows. On success logs `found` (when given) and the context's version.
static bool open_headless(struct context *c, int width, int height, bool quiet, const char *found)
{
    EGLDisplay displays[max_displays + 2];
    const char *kinds[max_displays + 2];
    int count = egl_displays(displays, kinds);
    const char *kind = "";
    log_message(LOG_DEBUG, "EGL displays to try: %d\n", count);
    static const struct
    {
        enum log_level_t level;
        int major, minor;
    } versions[] = {{LOG_WARN, 4, 1}, {LOG_ERROR, 3, 3}};
    int tried = quiet ? 1 : 2;
    // per display: 0 not initialised yet, 1 initialised, -1 refused
    int state[max_displays + 2] = {0};
    for (int v = 0; v < tried; ++v)
    {
        for (int k = 0; k < count && !c->egl_display; ++k)
        {
            if (state[k] == 0)
            {
                state[k] = eglInitialize(displays[k], NULL, NULL) ? 1 : -1;
            }
            if (state[k] == 1 &&
                egl_try(c, displays[k], versions[v].major, versions[v].minor, width, height))
            {
                kind = kinds[k];
            }
        }
        if (c->egl_display)
        {
            break;
        }
        log_message(quiet ? LOG_DEBUG : versions[v].level,
                    "couldn't create headless OpenGL core %d.%d context\n", versions[v].major,
                    versions[v].minor);
    }
    for (int k = 0; k < count; ++k)
    {
        if (state[k] == 1 && displays[k] != c->egl_display)
        {
            eglTerminate(displays[k]);
        }
    }
    bool ok = c->egl_display && egl_load(c);
    if (!ok)
    {
        log_message(quiet ? LOG_DEBUG : LOG_FATAL,
                    "couldn't create headless OpenGL context through EGL\n");
        return false;
    }
    if (found)
    {
        log_message(LOG_INFO, "%s", found);
    }
    log_message(LOG_INFO, "headless OpenGL %s on %s (EGL %s)\n",
                (const char *)glGetString(GL_VERSION), (const char *)glGetString(GL_RENDERER), kind);
    return true;
}

bool context_begin(struct context *c, bool need_window, int width, int height)
{
    memset(c, 0, sizeof(*c));
    // A run that needs no window takes a headless context even when there is
    // a display: it costs a fraction of what the window system's start and a
    // window's context cost, and it renders the same. Where EGL gives no 4.1
    // context, the window is tried as before.
    if (!need_window)
    {
        if (open_headless(c, width, height, true, "batch run in a headless context\n"))
        {
            glGetError();
            return true;
        }
        context_end(c);
    }
    bool ok;
    if (glfwInit())
    {
        c->glfw = true;
        // The window starts hidden at the smallest size, because creating it
        // already presents one frame: a size beyond what the window system
        // and the GPU can present must be refused before that, and the GPU's
        // limits are only known once a context exists (context_show).
        // Only the interactive window is resizable: the image follows it.
        ok = open_window(c, 1, 1, need_window);
    }
    else if (need_window)
    {
        log_message(LOG_FATAL, "couldn't initialize glfw: interactive mode needs a display "
                               "(batch modes run without one)\n");
        ok = false;
    }
    else
    {
        log_message(LOG_INFO, "no display: batch run in a headless context\n");
        ok = open_headless(c, width, height, false, NULL);
    }
    if (!ok)
    {
        context_end(c);
        return false;
    }
    glGetError();
    return true;
}

void context_end(struct context *c)
{
    if (c->egl_display)
    {
        eglMakeCurrent(c->egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (c->egl_surface)
        {
            eglDestroySurface(c->egl_display, c->egl_surface);
        }
        if (c->egl_context)
        {
            eglDestroyContext(c->egl_display, c->egl_context);
        }
        eglTerminate(c->egl_display);
        eglReleaseThread();
    }
    if (c->glfw)
    {
        // Destroys the window and its context last.
        glfwTerminate();
    }
    memset(c, 0, sizeof(*c));
}

void context_show(struct context *c, int width, int height, int limit)
{
    if (c->window)
    {
        glfwSetWindowSize(c->window, width, height);
        if (limit > 0)
        {
            glfwSetWindowSizeLimits(c->window, 1, 1, limit, limit);
        }
        glfwShowWindow(c->window);
    }
}

void context_framebuffer_size(const struct context *c, int *width, int *height)
{
    *width = 0;
    *height = 0;
    if (c->window)
    {
        glfwGetFramebufferSize(c->window, width, height);
    }
}

void context_toggle_fullscreen(struct context *c)
{
    if (!c->window)
    {
        return;
    }
    if (glfwGetWindowMonitor(c->window))
    {
        glfwSetWindowMonitor(c->window, NULL, c->windowed_x, c->windowed_y, c->windowed_width,
                             c->windowed_height, GLFW_DONT_CARE);
        log_message(LOG_INFO, "full screen off: %dx%d window\n", c->windowed_width,
                    c->windowed_height);
        return;
    }
    GLFWmonitor *monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode *mode = monitor ? glfwGetVideoMode(monitor) : NULL;
    if (!mode)
    {
        log_message(LOG_WARN, "full screen: no monitor found\n");
        return;
    }
    glfwGetWindowPos(c->window, &c->windowed_x, &c->windowed_y);
    glfwGetWindowSize(c->window, &c->windowed_width, &c->windowed_height);
    glfwSetWindowMonitor(c->window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
    log_message(LOG_INFO, "full screen on: %dx%d\n", mode->width, mode->height);
}

void context_wait_events(struct context *c, double seconds)
{
    if (c->window)
    {
        glfwWaitEventsTimeout(seconds > 0 ? seconds : 0);
    }
}

bool context_should_close(const struct context *c)
{
    return c->window ? glfwWindowShouldClose(c->window) : c->closing;
}

void context_set_should_close(struct context *c)
{
    if (c->window)
    {
        glfwSetWindowShouldClose(c->window, GL_TRUE);
    }
    c->closing = true;
}

void context_events(struct context *c, bool wait)
{
    if (!c->window)
    {
        return;
    }
    if (wait)
    {
        glfwWaitEvents();
    }
    else
    {
        glfwPollEvents();
    }
}

void context_swap(struct context *c)
{
    if (c->window)
    {
        glfwSwapBuffers(c->window);
    }
}
