#!/bin/sh
# Wall time of an interior-heavy 1280 x 720 direct render (seahorse valley,
# 59 % interior in cycles of period 39 and up) and the share of its pixels
# proven interior during the pass. Figures to track, not a test.
# Usage: bench/interior.sh [BUILD_DIR]   (default: build)
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
bin=$build/bench/bench_direct
if [ ! -x "$bin" ]; then
    echo "interior.sh: $bin not built (cmake --build $build --target bench_direct)" >&2
    exit 1
fi
if [ -z "$DISPLAY" ]; then
    # no display: run this script again under a virtual X server
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$build"
fi
start=$(date +%s.%N)
"$bin" 1280 720 -0.7436438870371587 0.1318259042053119 1e-7
end=$(date +%s.%N)
echo "  wall time including start-up: $(awk "BEGIN { printf \"%.3f\", $end - $start }") s"
