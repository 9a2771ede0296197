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
# views with much interior that the cardioid and disc tests do not catch, so
# that the iteration, not the bookkeeping, decides the time
"$bin" fp32 640 360 -0.1226 0.7449 0.1
"$bin" fp64 640 360 -0.7436438870371587 0.1318259042053119 1e-7
"$bin" fpxx 640 360 0 1 3e-35
