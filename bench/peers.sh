#!/bin/sh
# The same views with the other programs people use, in one run with this
# build (and the build BASE when given): XaoS (one thread, its own iteration
# limit and palette) and fractalnow (every core, every pixel computed: -i 1
# turns off its interpolation of quadrilaterals; multiple precision where
# doubles end), wall time of the whole process, median of three. Their
# iteration limits are chosen by hand for each view, high enough that the
# image shows what ours does. Figures to track, not a test.
# Usage: bench/peers.sh [BINARY]   (default: build/orbitlantern; environment:
#        BASE, another orbitlantern binary)
set -e
here=$(cd "$(dirname "$0")" && pwd)
bin=$(realpath "${1:-$here/../build/orbitlantern}")
base=${BASE:+$(realpath "$BASE")}
for tool in xaos fractalnow; do
    if ! command -v "$tool" >/dev/null; then
        echo "peers.sh: $tool is not installed (apt-get install $tool)" >&2
        exit 1
    fi
done
if [ -z "$DISPLAY" ]; then
    BASE=$base exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$bin"
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
threads=$(nproc)
median() { sort -n | sed -n 2p; }
wall() {
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || echo "peers.sh: failed: $*" >&2
    end=$(date +%s.%N)
    awk "BEGIN { printf \"%.3f\n\", $end - $start }"
}
# one view: NAME WIDTH HEIGHT RE IM RADIUS ITERATIONS [MP_BITS]; the radius
# is half the height of the view, as with --view
row() {
    name=$1 w=$2 h=$3 re=$4 im=$5 r=$6 iters=$7 bits=${8:-}
    sx=$(awk "BEGIN { printf \"%.17g\", 2 * $r * $w / $h }")
    sy=$(awk "BEGIN { printf \"%.17g\", 2 * $r }")
    ours=$(for k in 1 2 3; do rm -f ./*.ppm; wall "$bin" --one-shot --size "${w}x$h" --view "$re" "$im" "$r"; done | median)
    before=""
    if [ -n "$base" ]; then
        before=$(for k in 1 2 3; do rm -f ./*.ppm; wall "$base" --one-shot --size "${w}x$h" --view "$re" "$im" "$r"; done | median)
        before="  before $before s"
    fi
    xaos="n.a."
    if [ -z "$bits" ]; then
        printf '(initstate)\n(formula (quote mandel))\n(maxiter %s)\n(view %s %s %s %s)\n(wait)\n' \
            "$iters" "$re" "$im" "$sx" "$sy" | sed "s/(quote mandel)/'mandel/" > view.xaf
        xaos=$(for k in 1 2 3; do rm -f ./*.png; wall xaos -render view.xaf -size "${w}x$h" -renderframerate 1 -basename x; done | median)
    fi
    # a configuration: the fractal (view, escape radius, iteration limit),
    # then the rendering (8-bit colour, smooth count, gradient)
    printf 'C075\nMANDELBROT\n%s %s %s %s\n1000 %s\n1\n0x0\nITERATIONCOUNT\nSMOOTH\nLOG\n1 0\n0 0x0 0.5 0xffffff 1 0x0\n' \
        "$re" "$im" "$sx" "$sy" "$iters" > view.cfg
    if [ -n "$bits" ]; then
        fn=$(for k in 1 2 3; do wall fractalnow -j "$threads" -i 1 -l mp -L "$bits" -c view.cfg -x "$w" -y "$h" -o f.ppm; done | median)
    else
        fn=$(for k in 1 2 3; do wall fractalnow -j "$threads" -i 1 -c view.cfg -x "$w" -y "$h" -o f.ppm; done | median)
    fi
    printf "%-26s XaoS %7s s  fractalnow (%s threads) %7s s  orbitlantern %7s s%s\n" "$name" "$xaos" \
        "$threads" "$fn" "$ours" "$before"
}
row "whole set 1280x720" 1280 720 -0.75 0 1.5 4096
row "seahorse 1e-3 1280x720" 1280 720 -0.7436438870371587 0.1318259042053119 1e-3 8192
row "minibrot 1e-12 1280x720" 1280 720 0.3602404434376143632361252444495 -0.6413130610648031748603750151793 1e-12 65536
row "seahorse 1e-7 1280x720" 1280 720 -0.7436438870371587 0.1318259042053119 1e-7 200000
row "0+1i 3e-35 640x360" 640 360 0 1 3e-35 1024 192
row "0+1i 1e-100 1280x720" 1280 720 0 1 1e-100 1024 400
