#!/bin/sh
# Wall time of 1280 x 720 direct renders: the whole set (single precision) and
# a deep view that needs double precision. Figures to track, not a test.
# Usage: bench/direct.sh [BUILD_DIR]   (default: build)
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
bin=$build/bench/bench_direct
if [ ! -x "$bin" ]; then
    echo "direct.sh: $bin not built (cmake --build $build --target bench_direct)" >&2
    exit 1
fi
if [ -z "$DISPLAY" ]; then
    # no display: run this script again under a virtual X server
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$build"
fi
for view in "-0.75 0 1.5" "-0.7436438870371587 0.1318259042053119 1e-9"; do
    start=$(date +%s.%N)
    # shellcheck disable=SC2086
    "$bin" 1280 720 $view
    end=$(date +%s.%N)
    echo "  wall time including start-up: $(awk "BEGIN { printf \"%.3f\", $end - $start }") s"
done
