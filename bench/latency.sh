#!/bin/sh
# Time from a click to the program's reaction during a heavy 1280 x 720 render
# of each method, and the gaps between two polls of the window before it.
# Needs xdotool. Figures to track, not a test.
# Usage: bench/latency.sh [BINARY]   (default: build/orbitlantern)
set -e
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "${1:-$here/../build/orbitlantern}")
if [ -z "$DISPLAY" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$bin"
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
# views that take seconds with each method: single, double, perturbation
# (single precision: the whole set until no point is left, sharpness 0)
python3 "$here/latency.py" "$bin" -0.75 0 1.5 --sharpness 0
python3 "$here/latency.py" "$bin" -0.7436438870371587 0.1318259042053119 1e-7
python3 "$here/latency.py" "$bin" -0.743643887037158704752191506114774 0.131825904205311970493132056385139 1e-30
