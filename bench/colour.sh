#!/bin/sh
# Colouring costs and anti-aliasing quality, figures to track (not a test):
#  1. the colouring stage at display, 1280x720, in several looks (bench_colour
#     on the raw channels of a rendered EXR);
#  2. a coloured render against the grey one, 1280x720 one-shot wall times,
#     interleaved, median of 5 (BASE=path/to/orbitlantern adds that build's
#     grey render);
#  3. anti-aliasing: the mean error of --samples 1 and 16 against a render 8x
#     larger reduced in linear light, on a boundary-rich view, and the share
#     of the 16-sample render's time that is iteration on a deep view.
# Usage: bench/colour.sh [BUILD_DIR]   (default: build)
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
bin=$build/orbitlantern
for t in "$bin" "$build/bench/bench_colour" "$build/bench/image_error"; do
    if [ ! -x "$t" ]; then
        echo "colour.sh: $t not built (cmake --build $build)" >&2
        exit 1
    fi
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
wall() { # prints the wall time of the command in seconds
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    e=$(date +%s.%N)
    awk "BEGIN { printf \"%.3f\", $e - $s }"
}
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

rich="-0.7436447860 0.1318252536 2.9e-5"
echo "1. colouring at display (1280x720, view $rich)"
"$bin" --one-shot --size 1280x720 --view $rich --format exr --output "$tmp/raw" \
    --overwrite >/dev/null 2>&1
"$build/bench/bench_colour" "$tmp/raw_0000_00_00.exr" 30

echo "2. coloured against grey renders (1280x720 one-shot, median of 5, interleaved)"
for view in "-0.75 0 1.5" "$rich"; do
    g=""; c=""; b=""
    for k in 1 2 3 4 5; do
        g="$g $(wall "$bin" --one-shot --size 1280x720 --view $view --output "$tmp/g" --overwrite)"
        c="$c $(wall "$bin" --one-shot --size 1280x720 --view $view --palette lantern \
            --density 4 --slope 0.6 --output "$tmp/c" --overwrite)"
        if [ -n "$BASE" ]; then
            b="$b $(wall "$BASE" --one-shot --size 1280x720 --view $view --output "$tmp/b" \
                --overwrite)"
        fi
    done
    mg=$(echo $g | median); mc=$(echo $c | median)
    printf "  view %-32s grey %s s, coloured %s s (%+.1f %%)" "$view" "$mg" "$mc" \
        "$(awk "BEGIN { print 100 * ($mc - $mg) / $mg }")"
    if [ -n "$BASE" ]; then
        printf ", base grey %s s" "$(echo $b | median)"
    fi
    echo
done

echo "3. anti-aliasing (320x180 against 2560x1440 reduced 8x in linear light)"
# The distance-estimate layer darkens a band some pixels wide, which is no
# feature of the plane: the 8x reference gets 3 more of --weight (a band 8x
# narrower in its pixels), and the palette-only looks have none.
view="--view -0.10109636384562 0.95628651080914 0.0125"
for look in "--palette lantern --density 8 --de-shading 0" \
            "--palette zebra --density 4 --de-shading 0" \
            "--palette zebra --density 4|--weight 3"; do
    small=${look%|*}
    big="$small"
    case "$look" in *"|"*) big="$small ${look#*|}" ;; esac
    "$bin" --one-shot --size 2560x1440 $view $big --output "$tmp/big" --overwrite >/dev/null 2>&1
    "$bin" --one-shot --size 320x180 $view $small --output "$tmp/s1" --overwrite >/dev/null 2>&1
    "$bin" --one-shot --size 320x180 $view $small --samples 16 --output "$tmp/s16" --overwrite \
        >/dev/null 2>&1
    echo "  $small:"
    "$build/bench/image_error" "$tmp/big_0000_00_00.ppm" 8 "$tmp/s1_0000_00_00.ppm" \
        "$tmp/s16_0000_00_00.ppm" | sed "s|$tmp/||; s|_0000_00_00.ppm||; s|^|    |"
done
deep="$here/views/misiurewicz-1e-1000.olq --palette lantern --density 8"
t0=$(wall "$bin" --overhead --size 320x180)
t1=$(wall "$bin" --one-shot --size 320x180 $deep --output "$tmp/d1" --overwrite)
"$bin" --one-shot --size 320x180 $deep --samples 16 --output "$tmp/d16" --overwrite \
    --verbose info 2>"$tmp/d16.log" >/dev/null
t16=$(wall "$bin" --one-shot --size 320x180 $deep --samples 16 --output "$tmp/d16" --overwrite)
# every pass logs the time its orbit and tables took: with the orbit reused
# the later samples add (next to) none
ref=$(grep -E "reference: [0-9.]+ s, tables" "$tmp/d16.log" |
    sed 's/.*reference: \([0-9.]*\) s, tables: [0-9]* in \([0-9.]*\) s.*/\1 \2/' |
    awk '{ t += $1 + $2 } END { printf "%.3f", t }')
passes=$(grep -cE "reference: [0-9.]+ s, tables" "$tmp/d16.log" || true)
echo "  deep view (1e-1000), 320x180: start-up $t0 s, 1 sample $t1 s, 16 samples $t16 s" \
    "(16 x 1 sample would be $(awk "BEGIN { printf \"%.3f\", 16 * ($t1 - $t0) + $t0 }") s)"
echo "  reference orbits and tables of all 16 samples ($passes passes): $ref s"
# the 15 samples after the first reuse its reference search, orbit and table:
# their time is iteration (and colouring, well under a millisecond here)
echo "  iteration share of the 16-sample time after start-up: at least" \
    "$(awk "BEGIN { printf \"%.0f\", 100 * ($t16 - $t1) / ($t16 - $t0) }") % (the 15 later samples)"
