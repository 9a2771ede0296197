// The platform's floor under --overhead: a process that only creates the
// OpenGL context a batch run gets, through the program's own context code (a
// headless context where EGL gives one, else a hidden window), makes it
// current, loads the entry points and shuts down. With "window" it creates
// the hidden window that interactive mode gets instead. No program that draws
// with OpenGL here starts faster in the same way.
// Usage: bare_context [window]
#include <stdio.h>
#include <string.h>

#include "context.h"
#include "logging.h"

int main(int argc, char **argv)
{
    bool window = argc == 2 && !strcmp(argv[1], "window");
    if (argc > 2 || (argc == 2 && !window))
    {
        fprintf(stderr, "usage: %s [window]\n", argv[0]);
        return 1;
    }
    log_target = stderr;
    log_level = LOG_WARN;
    struct context c;
    if (!context_begin(&c, window, 1280, 720))
    {
        return 1;
    }
    context_end(&c);
    return 0;
}
