#!/bin/sh
# Side by side with another build of the program (the one before a change):
# the same views, one after the other in one run, median of three of the
# logged elapsed time and of the wall time of the whole process, and the
# start-up overhead (--overhead). Figures to track, not a test.
# Usage: bench/compare.sh OTHER_BINARY [BINARY]   (default: build/orbitlantern)
set -e
here=$(cd "$(dirname "$0")" && pwd)
other=$(realpath "$1" 2>/dev/null || echo "$1")
this=$(realpath "${2:-$here/../build/orbitlantern}")
if [ -z "$other" ] || [ ! -x "$other" ] || [ ! -x "$this" ]; then
    echo "usage: compare.sh OTHER_BINARY [BINARY]" >&2
    exit 1
fi
if [ -z "$DISPLAY" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$other" "$this"
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
median() { sort -n | sed -n 2p; }
# one run: "elapsed wall" of the image
once() {
    bin=$1; shift
    start=$(date +%s.%N)
    elapsed=$("$bin" --one-shot --verbose info "$@" 2>&1 | sed -n 's/^INFO\telapsed time: //p' | tail -1)
    end=$(date +%s.%N)
    rm -f ./*.ppm
    echo "$elapsed $(awk "BEGIN { printf \"%.3f\", $end - $start }")"
}
row() {
    name=$1; shift
    for bin in "$other" "$this"; do
        for k in 1 2 3; do once "$bin" "$@"; done > runs
        e=$(cut -d' ' -f1 runs | median)
        w=$(cut -d' ' -f2 runs | median)
        printf "%-28s %-7s elapsed %8.3f s  wall %8.3f s\n" "$name" "$([ "$bin" = "$other" ] && echo before || echo after)" "$e" "$w"
    done
}
row "whole set 1280x720" --view -0.75 0 1.5 --size 1280x720
row "seahorse 1e-3 1280x720" --view -0.7436438870371587 0.1318259042053119 1e-3 --size 1280x720
row "minibrot 1e-12 1280x720" --view 0.3602404434376143632361252444495 -0.6413130610648031748603750151793 1e-12 --size 1280x720
row "0+1i 3e-35 640x360" --view 0 1 3e-35 --size 640x360
row "0+1i 1e-100 1280x720" --view 0 1 1e-100 --size 1280x720
for bin in "$other" "$this"; do
    for k in 1 2 3; do
        start=$(date +%s.%N)
        "$bin" --overhead 2>/dev/null
        end=$(date +%s.%N)
        awk "BEGIN { printf \"%.3f\n\", $end - $start }"
    done | median | sed "s/^/--overhead $([ "$bin" = "$other" ] && echo before || echo after) wall /"
done
