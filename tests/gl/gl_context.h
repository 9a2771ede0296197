// Shared hidden-window OpenGL context of the GL test binary.
#pragma once

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "context.h"

// The window whose context is current for every GL test.
extern GLFWwindow *gl_test_window;
// The same window as the run's context record, for the poller.
extern struct context gl_test_context;
