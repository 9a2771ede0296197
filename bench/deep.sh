#!/bin/sh
# Deep-zoom figures at 320 x 180 for the public benchmark views (1e14, 1e50)
# and the views in bench/views/ (Misiurewicz views near 0 + 1i at 1e-400 to
# 1e-4000, minibrots of periods up to 69 k found with the period search):
# - the CPU side (bench_deep): the driver's first reference and its orbit
#   time, the bilinear table's build time and size, and over a grid of sample
#   pixels iterated with rebasing and table steps the average steps per pixel
#   against the average iterations per pixel;
# - the GPU engine as a user runs it: wall time, verdict and passes of a
#   one-shot render (time limit DEEP_TIMEOUT seconds, default 120), and the
#   same for the build BASE (a path to another orbitlantern binary) if given.
# Until the GPU iteration uses the table these engine figures are those of
# the per-iteration engine. Figures to track, not a test.
# Usage: bench/deep.sh [BUILD_DIR]   (environment: DEEP_TIMEOUT, BASE, VIEWS)
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
bin=$build/orbitlantern
deep=$build/bench/bench_deep
for b in "$bin" "$deep"; do
    if [ ! -x "$b" ]; then
        echo "deep.sh: $b not built (cmake --build $build)" >&2
        exit 1
    fi
done
if [ -z "$DISPLAY" ]; then
    # no display: run this script again under a virtual X server
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$build"
fi
limit=${DEEP_TIMEOUT:-120}
views=${VIEWS:-"$here/../../shared/views/benchmark-1e14.kfr $here/../../shared/views/benchmark-1e50.kfr $(ls "$here"/views/*.olq)"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# one-shot render: prints wall time and the result line
render() {
    start=$(date +%s.%N)
    line=$(cd "$work" && "$1" --one-shot --size 320x180 --timeout "$limit" "$2" 2>/dev/null | tail -n 1)
    end=$(date +%s.%N)
    passes=$(echo "$line" | awk -F, '{ print $8 }')
    echo "  $3: $(awk "BEGIN { printf \"%.2f\", $end - $start }") s wall, passes ${passes:-?}, result: $line"
    rm -f "$work"/*.ppm
}
for view in $views; do
    if [ ! -r "$view" ]; then
        echo "deep.sh: missing view $view" >&2
        continue
    fi
    "$deep" "$view" 320 180 10
    render "$bin" "$view" "engine"
    if [ -n "$BASE" ]; then
        render "$BASE" "$view" "base  "
    fi
done
