// Entry point of the GL tests: creates one hidden window with an OpenGL 4.1
// core context (3.3 core when 4.1 is refused, which clears FP64) and keeps it
// current for every test. Without a display the whole binary fails.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include "gl_context.h"
#include "logging.h"
#include "points.h"
#include "program_cache.h"
#include "shader.h"

GLFWwindow *gl_test_window = NULL;
struct context gl_test_context;

// Under AddressSanitizer the out-of-memory tests need allocations that fail to
// return null, as they do without it, instead of stopping the process. The
// sanitizer reads these defaults at start-up; other builds never call it.
extern "C" const char *__asan_default_options(void)
{
    return "allocator_may_return_null=1";
}

static GLFWwindow *open_window(int major, int minor)
{
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, major);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, minor);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GL_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, GL_FALSE);
    glfwWindowHint(GLFW_VISIBLE, GL_FALSE);
    return glfwCreateWindow(64, 64, "orbitlantern tests", NULL, NULL);
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    log_target = stderr;
    log_level = LOG_WARN;
    // every program the tests build is compiled from its sources, whatever
    // the user's program cache holds (the end-to-end tests cover the cache)
    program_binaries = 0;
    if (!glfwInit())
    {
        fprintf(stderr, "GL tests: couldn't initialize glfw (no display?)\n");
        return 1;
    }
    gl_test_window = open_window(4, 1);
    FP64 = gl_test_window != NULL;
    if (!gl_test_window)
    {
        gl_test_window = open_window(3, 3);
    }
    if (!gl_test_window)
    {
        fprintf(stderr, "GL tests: couldn't create an OpenGL 3.3 or 4.1 core context\n");
        glfwTerminate();
        return 1;
    }
    const char *expect33 = getenv("OL_EXPECT_CORE33");
    if (expect33 && *expect33 && FP64)
    {
        fprintf(stderr, "GL tests: expected a 3.3 core context, got 4.1\n");
        glfwTerminate();
        return 1;
    }
    gl_test_context.window = gl_test_window;
    gl_test_context.glfw = true;
    gl_test_context.major = FP64 ? 4 : 3;
    glfwMakeContextCurrent(gl_test_window);
    glewExperimental = GL_TRUE;
    glewInit();
    glGetError();
    // OL_TWO_SETS runs the tests on the two-set ping-pong of the point state
    // even where the context could update it in place
    const char *two_sets = getenv("OL_TWO_SETS");
    points_force_two_sets = two_sets && *two_sets;
    points_choose_mode();
    // each run must test the mode it was started for, not the other one
    const char *expect_in_place = getenv("OL_EXPECT_IN_PLACE");
    if ((points_force_two_sets && IN_PLACE) ||
        (expect_in_place && *expect_in_place && !IN_PLACE))
    {
        fprintf(stderr, "GL tests: the point state is %s, not as the environment asks\n",
                IN_PLACE ? "in place" : "in two sets");
        glfwTerminate();
        return 1;
    }
    fprintf(stderr, "GL tests: %s, %s, FP64 %s, point state %s\n",
            (const char *)glGetString(GL_RENDERER), (const char *)glGetString(GL_VERSION),
            FP64 ? "on" : "off", IN_PLACE ? "in place" : "in two sets");
    int status = RUN_ALL_TESTS();
    glfwTerminate();
    return status;
}
