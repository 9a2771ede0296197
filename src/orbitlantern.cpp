// The main module: start-up, window creation, input callbacks, the run loops
// and the orderly shutdown.
#include <stdio.h>
#include <stdlib.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <mpfr.h>

#include "logging.h"
#include "parse.h"
#include "render.h"
#include "render_options.h"
#include "shader.h"
#include "startup.h"
#include "vram.h"

// Opens the fixed-size window with an OpenGL core context of the given
// version; logs at `level` and returns null when that fails.
static GLFWwindow *create_window(enum log_level_t level, int major, int minor, int width,
                                 int height)
{
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, major);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, minor);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GL_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, GL_FALSE);
    GLFWwindow *window = glfwCreateWindow(width, height, "orbitlantern", NULL, NULL);
    if (!window)
    {
        log_message(level, "couldn't create window with OpenGL core %d.%d context\n", major, minor);
    }
    return window;
}

int main(int argc, char **argv)
{
    log_target = stderr;

    struct options options;
    options_init(&options);
    if (!parse_command_line(&options, argc, argv))
    {
        log_message(LOG_FATAL, "couldn't parse command line\n");
        return 1;
    }
    if (!options_reconcile(&options))
    {
        return 1;
    }

    struct render_options render_options;
    render_options_init(&render_options);
    render_options.show_glitches = options.show_glitches;
    render_options.weight = options.weight;
    render_options.calculate_de = options.render_de;
    render_options.show_de = options.render_de;
    render_options.max_glitch = options.max_glitch;
    render_options.sharpness = options.sharpness;
    render_options.series_approx = options.series_approx;
    render_options.width = options.width;
    render_options.height = options.height;
    render_options.win_width = options.win_width;
    render_options.win_height = options.win_height;
    if (options.view_supplied)
    {
        render_options_set_location(&render_options, options.centerx, options.centery,
                                    options.radius);
    }
    else
    {
        render_options.method = render_method_fp32;
        mpfr_set_d(render_options.centerx, -0.75, MPFR_RNDN);
        mpfr_set_d(render_options.centery, 0.0, MPFR_RNDN);
        mpfr_set_d(render_options.radius, 2.0, MPFR_RNDN);
    }
    render_options.filename = options.file_to_load;
    DE = options.render_de;

    if (options.version)
    {
        log_target = stdout;
        print_version();
        return 0;
    }
    if (options.help)
    {
        log_target = stdout;
        print_usage(argv[0]);
        return 0;
    }

    log_level = options.log_level;
    print_banner();

    if (options.file_to_load)
    {
        mpfr_t cx, cy, cz;
        mpfr_init2(cx, 53);
        mpfr_init2(cy, 53);
        mpfr_init2(cz, 53);
        bool loaded = load_parameter_file(options.file_to_load, cx, cy, cz);
        if (loaded)
        {
            render_options_set_location(&render_options, cx, cy, cz);
        }
        mpfr_clear(cx);
        mpfr_clear(cy);
        mpfr_clear(cz);
        if (!loaded)
        {
            log_message(LOG_FATAL, "failed to load parameters: %s\n", options.file_to_load);
            log_result(options.file_to_load, result_parse, render_method_fp32, 0, 0, 0, 0, 0);
            return 1;
        }
    }

    if (!glfwInit())
    {
        log_message(LOG_FATAL, "couldn't initialize glfw\n");
        return 1;
    }
    int major = 4, minor = 1;
    GLFWwindow *window = create_window(LOG_WARN, 4, 1, options.win_width, options.win_height);
    if (!window)
    {
        major = 3;
        minor = 3;
        window = create_window(LOG_ERROR, 3, 3, options.win_width, options.win_height);
    }
    (void)minor;
    FP64 = major > 3;
    if (!window)
    {
        log_message(LOG_FATAL, "couldn't create window\n");
        glfwTerminate();
        return 1;
    }
    if (!FP64)
    {
        log_message(LOG_WARN, "no FP64 support available, zoom depth will be limited\n");
        render_options.method = render_method_fp32;
    }

    glfwMakeContextCurrent(window);
    glewExperimental = GL_TRUE;
    glewInit();
    glGetError();

    vram_report(vram_available(), options.width, options.height);

    if (!render_size_supported(options.width, options.height))
    {
        glfwTerminate();
        return 1;
    }
    struct render render;
    render.begun = false;
    render_begin(&render);
    render_reshape(&render, options.width, options.height);
    if (render.out_of_memory)
    {
        render_end(&render);
        glfwTerminate();
        return 1;
    }

    if (options.interactive)
    {
        log_message(LOG_INFO, "interactive begin\n");
    }
    if (options.zoom)
    {
        log_message(LOG_INFO, "zoom begin\n");
    }
    if (options.tile)
    {
        log_message(LOG_INFO, "tile begin\n");
    }
    if (options.oneshot)
    {
        log_message(LOG_INFO, "one-shot begin\n");
    }

    render_end(&render);
    glfwTerminate();
    return 0;
}
