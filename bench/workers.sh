#!/bin/sh
# Speed-up of W worker processes over one on a 4 x 4 tiled render: the same
# run split with --part over W processes started by GNU parallel, headless,
# against one process; median of 3 runs each, taken in turn. Prints the wall
# times, the speed-up and the platform limit beside them (cores, load).
# Figures to track, not a test.
# Usage: bench/workers.sh [WORKERS] [BUILD_DIR]   (defaults: 4, build)
set -e
here=$(cd "$(dirname "$0")" && pwd)
workers=${1:-4}
build=${2:-$here/../build}
bin=$build/orbitlantern
if [ ! -x "$bin" ]; then
    echo "workers.sh: $bin not built" >&2
    exit 1
fi
command -v parallel >/dev/null || { echo "workers.sh: GNU parallel is needed" >&2; exit 1; }
unset DISPLAY WAYLAND_DISPLAY
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
size=960x540
# A double-precision spiral, about 20 s in one process. Its tiles cost more
# towards the centre columns; the parts' shares of them follow the dealing
# rule, and the slowest worker's time bounds the speed-up too. bench/parts.sh
# pins each worker to cores of its own.
views="-0.7436438870371587,0.1318259042053119,2e-11"

now() { date +%s.%N; }
median() { sort -n | sed -n 2p; }

one() {
    rm -rf "$tmp/one" && mkdir "$tmp/one"
    t0=$(now)
    # shellcheck disable=SC2086
    "$bin" $args --output "$tmp/one/t" >/dev/null 2>&1
    t1=$(now)
    awk "BEGIN { print $t1 - $t0 }"
}
many() {
    rm -rf "$tmp/many" && mkdir "$tmp/many"
    t0=$(now)
    # shellcheck disable=SC2086
    parallel --will-cite --joblog "$tmp/joblog" -j "$workers" "$bin" $args --part "{}/$workers" \
        --output "$tmp/many/t" ::: $(seq 0 $((workers - 1))) >/dev/null 2>&1
    t1=$(now)
    # The slowest worker bounds the speed-up whatever the cores.
    awk 'NR > 1 && $4 > m { m = $4 } END { print m }' "$tmp/joblog" >>"$tmp/slowest"
    awk "BEGIN { print $t1 - $t0 }"
}

echo "4x4 tiles of $size, headless, $workers workers by GNU parallel ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
for view in $views; do
    args="--tile 4x4 --size $size --view $(echo "$view" | tr ',' ' ')"
    : >"$tmp/t1"
    : >"$tmp/tw"
    : >"$tmp/slowest"
    for run in 1 2 3; do
        one >>"$tmp/t1"
        many >>"$tmp/tw"
    done
    for f in "$tmp"/one/*; do
        cmp -s "$f" "$tmp/many/$(basename "$f")" || { echo "workers.sh: $(basename "$f") differs" >&2; exit 1; }
    done
    t1=$(median <"$tmp/t1")
    tw=$(median <"$tmp/tw")
    slowest=$(median <"$tmp/slowest")
    echo "view $(echo "$view" | tr ',' ' ')"
    echo "  1 process:           $(awk "BEGIN { printf \"%.2f\", $t1 }") s (runs: $(tr '\n' ' ' <"$tmp/t1"))"
    echo "  $workers worker processes: $(awk "BEGIN { printf \"%.2f\", $tw }") s (runs: $(tr '\n' ' ' <"$tmp/tw")), slowest worker $slowest s"
    echo "  speed-up:            $(awk "BEGIN { printf \"%.2f\", $t1 / $tw }") x (goal $(awk "BEGIN { printf \"%.1f\", 0.8 * $workers }") x; limit $workers x, $(awk "BEGIN { printf \"%.2f\", $t1 / $slowest }") x from the split)"
done
