#!/usr/bin/env python3
# The fixed cost of a deep view, which does not shrink with the image: each
# public benchmark location at hand and each stand-in of bench/views/ (as in
# bench/suite.py), and 0 + 1i at 1e-4500, one-shot at 32 x 18 (or SIZE): wall
# time of the process, the time of the reference orbit the log reports, and
# the start-up (--overhead at the same size), median of RUNS (default 3),
# beside the build before; the goal is a wall time of at most twice the
# orbit's plus the start-up. Figures to track, not a test.
# Usage: bench/fixed.py [BUILD_DIR] [BASE_BINARY]
import os, re, statistics, subprocess, sys, tempfile, time

here = os.path.dirname(os.path.abspath(__file__))
if not os.environ.get("DISPLAY"):
    os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", sys.executable]
              + [os.path.abspath(__file__)] + sys.argv[1:])
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build"))
base = sys.argv[2] if len(sys.argv) > 2 else "/work/base/build/orbitlantern"
ours = os.path.join(build, "orbitlantern")
size = os.environ.get("SIZE", "32x18")
runs = int(os.environ.get("RUNS", "3"))
sys.path.insert(0, here)
sys.dont_write_bytecode = True
import suite_views

views = suite_views.public + [
    ("%s (%s)" % (suite_views.stand_ins[f], f), [os.path.join(suite_views.views, f)])
    for f in suite_views.stand_ins] + [("0+1i 1e-4500", ["--view", "0", "1", "1e-4500"])]
work = tempfile.mkdtemp(prefix="fixed")


def once(binary, args):
    t0 = time.monotonic()
    r = subprocess.run([binary, "--size", size, "--verbose", "info", "--overwrite", "--output",
                        os.path.join(work, "f")] + args, capture_output=True, text=True, cwd=work)
    wall = time.monotonic() - t0
    orbit = None
    for line in r.stderr.splitlines():
        m = re.search(r"reference: ([0-9.]+) s, tables", line)
        if m:
            orbit = float(m.group(1))
    return wall, orbit


print("%s, median of %d, builds interleaved; ours %s, before %s" % (size, runs, ours, base))
for name, args in views:
    row = []
    for binary in (ours, base):
        walls, orbits, starts = [], [], []
        for k in range(runs):
            w, o = once(binary, ["--one-shot"] + args)
            s, _ = once(binary, ["--overhead"])
            walls.append(w)
            starts.append(s)
            if o is not None:
                orbits.append(o)
        wall, start = statistics.median(walls), statistics.median(starts)
        orbit = statistics.median(orbits) if orbits else float("nan")
        row.append("%6.2f s (orbit %.3f s, start-up %.2f s: %s)"
                   % (wall, orbit, start,
                      "within" if wall <= 2 * orbit + start else "%.1fx the bound"
                      % (wall / (2 * orbit + start))))
    print("%-30s ours %s\n%-30s before %s" % (name, row[0], "", row[1]))
subprocess.run(["rm", "-rf", work])
