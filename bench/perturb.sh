#!/bin/sh
# Wall time of 1280 x 720 perturbation renders at 1e-30 and 1e-100 near the
# Misiurewicz point 0 + 1i, with and without the series approximation: passes,
# and the time spent in the reference orbit and the series approximation (both
# accumulated by their stage records). Figures to track, not a test.
# Usage: bench/perturb.sh [BUILD_DIR]   (default: build)
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
bin=$build/bench/bench_perturb
if [ ! -x "$bin" ]; then
    echo "perturb.sh: $bin not built (cmake --build $build --target bench_perturb)" >&2
    exit 1
fi
if [ -z "$DISPLAY" ]; then
    # no display: run this script again under a virtual X server
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$build"
fi
for radius in 1e-30 1e-100; do
    for series in 1 0; do
        start=$(date +%s.%N)
        "$bin" 1280 720 0 1 "$radius" "$series"
        end=$(date +%s.%N)
        echo "  wall time including start-up: $(awk "BEGIN { printf \"%.3f\", $end - $start }") s"
    done
done
