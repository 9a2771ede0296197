#!/bin/sh
# Deep-zoom figures at 320 x 180 for the public benchmark views (1e14, 1e50)
# and the views in bench/views/ (Misiurewicz views near 0 + 1i at 1e-400 to
# 1e-4000, minibrots of periods up to 69 k found with the period search):
# - the CPU side (bench_deep, unless DEEP_CPU=0): the driver's first
#   reference and its orbit time, the bilinear table's build time and size,
#   and over a grid of sample pixels iterated with rebasing and table steps
#   the average steps per pixel against the average iterations per pixel;
# - the GPU engine as a user runs it: wall time (the median of RUNS runs,
#   default 1), verdict and passes of a one-shot render (time limit
#   DEEP_TIMEOUT seconds, default 120), with the engine's own reference time,
#   table-build time and average loop turns (steps) against iterations per
#   pixel; and the same wall time, verdict and passes for the build BASE (a
#   path to another orbitlantern binary) if given.
# Figures to track, not a test.
# Usage: bench/deep.sh [BUILD_DIR]   (environment: DEEP_TIMEOUT, BASE, VIEWS,
#                                     RUNS, DEEP_CPU)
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
runs=${RUNS:-1}
# one-shot render, `runs` times: prints the median wall time, the result line
# and the engine's own figures (reference, table, steps per pixel)
render() {
    times=""
    for k in $(seq "$runs"); do
        start=$(date +%s.%N)
        (cd "$work" && "$1" --one-shot --size 320x180 --timeout "$limit" --verbose info "$2" \
            >"$work/out" 2>"$work/err") || true
        end=$(date +%s.%N)
        times="$times $(awk "BEGIN { print $end - $start }")"
        rm -f "$work"/*.ppm
    done
    wall=$(echo "$times" | tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ t[NR] = $1 } END { printf "%.2f", t[int((NR + 1) / 2)] }')
    line=$(tail -n 1 "$work/out")
    passes=$(echo "$line" | awk -F, '{ print $8 }')
    echo "  $3: $wall s wall (median of $runs), passes ${passes:-?}, result: $line"
    grep -h "steps per pixel\|reference: .* s, tables" "$work/err" | sed 's/^INFO\t/      /' || true
}
for view in $views; do
    if [ ! -r "$view" ]; then
        echo "deep.sh: missing view $view" >&2
        continue
    fi
    if [ "${DEEP_CPU:-1}" != 0 ]; then
        "$deep" "$view" 320 180 10
    else
        echo "$view"
    fi
    render "$bin" "$view" "engine"
    if [ -n "$BASE" ]; then
        render "$BASE" "$view" "base  "
    fi
done
