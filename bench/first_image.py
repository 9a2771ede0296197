#!/usr/bin/env python3
# The window's first image of a view, untouched: runs the program
# interactively (1280 x 720) until the "elapsed time" line of its first image
# and prints that time, the steps taken, the longest step (the "step:" debug
# lines; builds without them print 0) and the gaps between two looks at the
# event queue (the "polling UI" debug lines), for each binary given, in turn,
# RUNS times (default 3). Figures to track, not a test.
# Usage: bench/first_image.py VIEW_FILE BINARY [BINARY...]
import os, subprocess, sys, time

if len(sys.argv) < 3:
    sys.exit("usage: first_image.py VIEW_FILE BINARY [BINARY...]")
if not os.environ.get("DISPLAY"):
    os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", sys.executable]
              + [os.path.abspath(__file__)] + sys.argv[1:])
view, binaries = sys.argv[1], sys.argv[2:]
runs = int(os.environ.get("RUNS", "3"))


def once(binary):
    p = subprocess.Popen([binary, "--interactive", "--size", "1280x720", "--verbose", "debug",
                          view], stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    polls, steps, elapsed = [], [], None
    for line in p.stderr:
        if "polling UI" in line:
            polls.append(time.monotonic())
        elif "step:" in line and line.rstrip().endswith(" ms"):
            steps.append(float(line.split()[-2]))
        elif "elapsed time:" in line:
            elapsed = float(line.split()[-1])
            break
    p.kill()
    p.wait()
    gaps = sorted(b - a for a, b in zip(polls, polls[1:]))
    return elapsed, steps, gaps


for k in range(runs):
    for binary in binaries:
        elapsed, steps, gaps = once(binary)
        if elapsed is None:
            print("%s: no first image (the program ended early)" % binary)
            continue
        print("%s %s: first image %.2f s, %d steps, longest step %.1f ms, poll gaps 99th "
              "percentile %.1f ms, most %.1f ms"
              % (os.path.basename(view), binary, elapsed, len(steps), max(steps or [0]),
                 1000 * gaps[int(0.99 * (len(gaps) - 1))] if gaps else 0,
                 1000 * gaps[-1] if gaps else 0))
