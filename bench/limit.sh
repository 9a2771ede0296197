#!/bin/sh
# Sustained iterations per second of the whole pipeline of each method on an
# iteration-bound view, next to the platform's limit for the same arithmetic
# measured in the same run by a probe (a bare fragment-shader loop). Figures
# to track, not a test.
# Usage: bench/limit.sh [BUILD_DIR]   (default: build)
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
bin=$build/bench/bench_limit
if [ ! -x "$bin" ]; then
    echo "limit.sh: $bin not built (cmake --build $build --target bench_limit)" >&2
    exit 1
fi
if [ -z "$DISPLAY" ]; then
    # no display: run this script again under a virtual X server
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$build"
fi
# Views whose first pass is long enough for the iteration, not the start of
# the pass, to decide the time, at the size the window opens with: every
# 64 x 64 bin of a tiled software rasteriser is one thread's task, so small
# images leave threads idle at the end of each step. The first is the
# longest pass the single-precision method gets (it is the shallow one); the
# double one has much interior that only the periodicity test proves; the
# perturbed one iterates about 31000 times a pixel, first comparably with
# the probe on both paths, then as the program runs it, with bilinear steps.
"$bin" fp32 1280 720 -1.7687 0.0017 1e-3
"$bin" fp64 1280 720 -0.7436438870371587 0.1318259042053119 1e-7
"$bin" fpxx 1280 720 -0.75 0.0001 1e-20 reference
"$bin" fpxx 640 360 -0.75 0.0001 1e-20 plain
"$bin" fpxx 1280 720 -0.75 0.0001 1e-20 bla
