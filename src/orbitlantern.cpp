// The main module: start-up, window creation, input callbacks and run loops.
#include <stdio.h>

#include "logging.h"

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    log_target = stderr;
    return 0;
}
