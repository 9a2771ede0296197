// Shared hidden-window OpenGL context of the GL test binary.
#pragma once

#include <GL/glew.h>
#include <GLFW/glfw3.h>

// The window whose context is current for every GL test.
extern GLFWwindow *gl_test_window;
