// Helpers of the tests that run the program without a display: daemons and X
// servers that die with the test, file comparisons and the stitcher.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "ppm.h"
#include "run_program.h"

// Starts `argv` in the background with its output in `log`; the process gets
// SIGTERM when the test process ends, however it ends. Returns its pid or -1.
pid_t spawn(const std::vector<std::string> &argv, const std::string &log,
            const std::vector<std::string> &env = {});
// Stops a spawned process: SIGTERM, then SIGKILL after `grace` seconds; reaps it.
void stop(pid_t pid, double grace = 10);

// Starts a private virtual X server; returns its display (":N") and pid, or
// "" when it doesn't start.
std::string start_xvfb(pid_t *pid);

// The environment changes that take the display away from the program.
extern const std::vector<std::string> no_display;

// Seconds since an arbitrary start.
double seconds_now();

// Runs scripts/stitch.sh PREFIX OUT [FRAME]; true on exit status 0.
bool stitch(const std::string &prefix, const std::string &out, int frame = 0,
            std::string *err = NULL);
// Decodes any image libvips reads into RGB pixels (through a PPM copy).
ppm decode(const std::string &path);

// Pixels whose interior/exterior class differs (exterior pixels are grey,
// interior ones orange). Both images must have the same size.
long class_differences(const ppm &a, const ppm &b, std::string *where = NULL);
