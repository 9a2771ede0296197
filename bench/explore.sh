#!/bin/sh
# How the explorer feels at 1280 x 720, for each build given, the builds
# interleaved and each figure repeated RUNS times (default 3): the time from
# a click to the first frame of the new view at 1e-5 and 1e-100 (seahorse
# valley); the frame intervals while the left button is held 5 s at 1e-3,
# 1e-12 and 1e-100; the gaps between two looks at the window's events after
# a click into views that need a long reference orbit.
# Needs xdotool; runs itself under a virtual X server when there is no
# display. Figures to track, not a test.
# Usage: bench/explore.sh [BINARY...]   (default: build/orbitlantern)
set -e
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -eq 0 ]; then
    set -- "$here/../build/orbitlantern"
fi
if [ -z "$DISPLAY" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
runs=${RUNS:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
sx=-0.743643887037158704752191506114774
sy=0.131825904205311970493132056385139
# measure MODE VIEW_ARGUMENTS: each build in turn, RUNS times over
measure() {
    mode=$1
    view=$2
    for r in $(seq "$runs"); do
        for b in $builds; do
            echo "[$b, run $r]"
            # shellcheck disable=SC2086
            python3 "$here/explore.py" "$mode" "$b" $view || true
        done
    done
}
builds=""
for b in "$@"; do
    builds="$builds $(realpath "$b")"
done
for radius in 1e-5 1e-100; do
    measure click "--view $sx $sy $radius"
done
for radius in 1e-3 1e-12 1e-100; do
    measure hold "--view $sx $sy $radius"
done
for view in "$here/views/minibrot-p69804.olq" "$here/views/misiurewicz-1e-1000.olq"; do
    measure polls "$view"
done
