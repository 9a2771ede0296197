#!/bin/sh
# Start-up overhead (--overhead: context, programs, the per-pixel textures,
# shutdown) of several builds side by side: wall time of the whole process,
# median of RUNS (default 7) runs interleaved build by build, at the default
# size and at 1920x1080, with each build's memory report beside it, and the
# platform's floor: a process that only creates the OpenGL context a batch
# run gets (bench/bare_context of the build directory, or BARE), and the one
# of a window. Figures to track, not a test.
# Usage: bench/overhead.sh BINARY... (default: build/orbitlantern)
set -e
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -eq 0 ]; then
    set -- "$here/../build/orbitlantern"
fi
# the runs happen in a scratch directory: binaries by absolute path
for bin in "$@"; do
    if [ ! -x "$bin" ]; then
        echo "usage: overhead.sh BINARY..." >&2
        exit 1
    fi
    set -- "$@" "$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"
    shift
done
if [ -z "$DISPLAY" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
runs=${RUNS:-7}
bare=${BARE:-$here/../build/bench/bare_context}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# wall seconds of one --overhead run of binary $1 with the options after it
once() {
    bin=$1; shift
    start=$(date +%s.%N)
    "$bin" --overhead "$@" 2>/dev/null
    end=$(date +%s.%N)
    awk "BEGIN { printf \"%.4f\n\", $end - $start }"
}
for size in default 1920x1080; do
    if [ "$size" = default ]; then set_size=""; else set_size="--geometry $size"; fi
    k=0
    for bin in "$@"; do
        : > "times$k"
        k=$((k + 1))
    done
    : > times_bare
    : > times_window
    r=0
    while [ $r -lt "$runs" ]; do
        if [ -x "$bare" ] && [ "$size" = default ]; then
            start=$(date +%s.%N)
            "$bare" 2>/dev/null || true
            end=$(date +%s.%N)
            awk "BEGIN { printf \"%.4f\n\", $end - $start }" >> times_bare
            start=$(date +%s.%N)
            "$bare" window 2>/dev/null || true
            end=$(date +%s.%N)
            awk "BEGIN { printf \"%.4f\n\", $end - $start }" >> times_window
        fi
        k=0
        for bin in "$@"; do
            # shellcheck disable=SC2086
            once "$bin" $set_size >> "times$k"
            k=$((k + 1))
        done
        r=$((r + 1))
    done
    k=0
    for bin in "$@"; do
        # shellcheck disable=SC2086
        alloc=$("$bin" --overhead --verbose info $set_size 2>&1 |
                sed -n 's/^INFO\tvideo memory we alloc: *//p')
        # shellcheck disable=SC2086
        deep=$("$bin" --overhead --verbose info $set_size 2>&1 |
               sed -n 's/^INFO\tdeep views add: *//p')
        printf "%-10s %-50s median %.4f s (min %.4f)  alloc %s  deep %s\n" "$size" "$bin" \
            "$(median < "times$k")" "$(sort -n "times$k" | head -1)" "$alloc" "${deep:--}"
        k=$((k + 1))
    done
    if [ -s times_bare ]; then
        printf "%-10s %-50s median %.4f s (min %.4f)  (the context alone: the floor)\n" "$size" \
            "$bare" "$(median < times_bare)" "$(sort -n times_bare | head -1)"
        printf "%-10s %-50s median %.4f s (min %.4f)  (a window's context alone)\n" "$size" \
            "$bare window" "$(median < times_window)" "$(sort -n times_window | head -1)"
    fi
done
