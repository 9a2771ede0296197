#!/bin/sh
# Time per iteration of the reference orbit at 1,000, 10,000 and 100,000 bits
# (or the precisions given): the loop of the build before, and the orbit
# module on one core and on two. Figures to track, not a test.
# Usage: bench/orbit.sh [BITS...]   (environment: BUILD, default build)
set -e
here=$(cd "$(dirname "$0")" && pwd)
bin=${BUILD:-$here/../build}/bench/bench_orbit
if [ ! -x "$bin" ]; then
    echo "orbit.sh: $bin not built (cmake --build build --target bench_orbit)" >&2
    exit 1
fi
exec "$bin" "$@"
