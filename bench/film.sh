#!/bin/sh
# Zoom films, figures to track, not a test.
#
#   bench/film.sh [BUILD_DIR] [speed] [deep] [deeper] [memory]
#
# speed:  a seahorse-valley film to 1e-30 at 640x360, 30 frames a halving,
#         against rendering every frame one-shot at the same size: SAMPLE
#         frames spread over the depth are rendered one-shot (with one sample
#         and with --samples 4, the film's own anti-aliasing) and their times
#         summed over all frames by interpolation; each agrees with the film's
#         frame (lossless) in class and grey level.
# deep:   the time of a film to 1e-100 at 1280x720, and its share of
#         reference work.
# deeper: the same to 1e-1000, estimated from every STRIDE-th keyframe (its
#         keyframe time scaled, its reference work as measured) and the
#         assembly time a frame of the 1e-100 film.
# memory: the assembly's peak resident size for the 1e-30 film at two
#         lengths (1 and 4 seconds a halving) and for a film half as deep.
#
# The machine may be shared: the figures are wall times of one run each.
# Environment: SAMPLE (default 12), STRIDE (default 40), TMP (default a new
# directory under /tmp, kept).
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
case "$build" in
speed | deep | deeper | memory) build=$here/../build ;;
*) shift || true ;;
esac
bin=$build/orbitlantern
[ -x "$bin" ] || { echo "film.sh: no program at $bin" >&2; exit 1; }
what=${*:-speed deep deeper memory}
tmp=${TMP:-$(mktemp -d /tmp/ol_film_bench_XXXXXX)}
mkdir -p "$tmp"
sample=${SAMPLE:-12}
stride=${STRIDE:-40}
view=$here/views/seahorse-misiurewicz.olq
x=$(sed -n 1p "$view" | cut -d' ' -f1)
y=$(sed -n 2p "$view" | cut -d' ' -f1)
echo "film.sh: $bin, work in $tmp, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"

now() { date +%s.%N; }
since() { awk "BEGIN { printf \"%.1f\", $(now) - $1 }"; }
# the value of a film.* key of a keyframe
key() { exrheader "$1" | sed -n "s/^$2 (type string): \"\(.*\)\"$/\1/p"; }

speed() {
    d=$tmp/speed
    mkdir -p "$d"
    rm -f "$d"/*
    t0=$(now)
    "$bin" --film "$d/f.mp4" --output "$d/k" --size 640x360 --view "$x" "$y" 1e-30 \
        --verbose info 2> "$d/film.log" > /dev/null
    film=$(since "$t0")
    frames=$(key "$d/k_0000.exr" film.frames)
    depth=$(key "$d/k_0000.exr" film.depth)
    keyframes=$(key "$d/k_0000.exr" film.keyframes)
    echo "speed: film to 1e-30 at 640x360: $frames frames from $keyframes keyframes in $film s"
    grep "INFO	film: [0-9]* keyframes in\|reference work\|frames in" "$d/film.log" | sed 's/^INFO	/  /'
    # the same film losslessly, for the comparison
    "$bin" --assemble "$d/k" --film "$d/f.mkv" --film-codec ffv1 > /dev/null 2>&1
    prev_i=-1
    prev_t1=0
    prev_t4=0
    sum1=0
    sum4=0
    classes=""
    j=0
    while [ "$j" -lt "$sample" ]; do
        i=$(awk "BEGIN { printf \"%d\", $j * ($frames - 1) / ($sample - 1) + 0.5 }")
        r=$(awk "BEGIN { printf \"%.17e\", 1e-30 * 2 ^ ($depth * ($frames - 1 - $i) / ($frames - 1)) }")
        t0=$(now)
        "$bin" --one-shot --size 640x360 --format png --output "$d/one$i" --view "$x" "$y" "$r" \
            > /dev/null 2>&1
        t1=$(since "$t0")
        t0=$(now)
        "$bin" --one-shot --size 640x360 --samples 4 --format png --output "$d/four$i" \
            --view "$x" "$y" "$r" > /dev/null 2>&1
        t4=$(since "$t0")
        ffmpeg -v error -y -i "$d/f.mkv" -vf "select=eq(n\\,$i)" -frames:v 1 "$d/frame$i.png"
        agree=$(python3 "$here/film_compare.py" "$d/frame$i.png" "$d/one${i}_0000_00_00.png")
        agree4=$(python3 "$here/film_compare.py" "$d/frame$i.png" "$d/four${i}_0000_00_00.png")
        echo "  frame $i (radius $r): one-shot $t1 s, with 4 samples $t4 s; film frame against them: class % and grey error $agree / $agree4"
        if [ "$prev_i" -ge 0 ]; then
            # the frames between two samples take the mean of their times
            sum1=$(awk "BEGIN { print $sum1 + ($i - $prev_i) * ($t1 + $prev_t1) / 2 }")
            sum4=$(awk "BEGIN { print $sum4 + ($i - $prev_i) * ($t4 + $prev_t4) / 2 }")
        fi
        prev_i=$i
        prev_t1=$t1
        prev_t4=$t4
        j=$((j + 1))
    done
    # the frame counted twice at each inner sample is one frame; add the last
    sum1=$(awk "BEGIN { print $sum1 + $prev_t1 }")
    sum4=$(awk "BEGIN { print $sum4 + $prev_t4 }")
    # each one-shot process's start-up, which a film pays once
    t0=$(now)
    for j in 1 2 3 4 5; do
        "$bin" --overhead --size 640x360 > /dev/null 2>&1
    done
    startup=$(awk "BEGIN { print ($(now) - $t0) / 5 }")
    echo "speed: every frame one-shot: about $sum1 s ($(awk "BEGIN { printf \"%.1f\", $sum1 / $film }")x the film), with 4 samples about $sum4 s ($(awk "BEGIN { printf \"%.1f\", $sum4 / $film }")x)"
    awk "BEGIN { s = $startup * $frames; printf \"speed: without each process's start-up (%.2f s): %.0f s (%.1fx), with 4 samples %.0f s (%.1fx)\\n\", $startup, $sum1 - s, ($sum1 - s) / $film, $sum4 - s, ($sum4 - s) / $film }"
}

deep() {
    d=$tmp/deep
    mkdir -p "$d"
    rm -f "$d"/*
    t0=$(now)
    "$bin" --film "$d/f.mp4" --output "$d/k" --size 1280x720 --view "$x" "$y" 1e-100 \
        --verbose info 2> "$d/film.log" > /dev/null
    echo "deep: film to 1e-100 at 1280x720: $(key "$d/k_0000.exr" film.frames) frames from $(key "$d/k_0000.exr" film.keyframes) keyframes in $(since "$t0") s"
    grep "INFO	film: [0-9]* keyframes in\|reference work\|frames in" "$d/film.log" | sed 's/^INFO	/  /'
}

deeper() {
    d=$tmp/deeper
    mkdir -p "$d"
    rm -f "$d"/*
    t0=$(now)
    "$bin" --film "$d/f.mp4" --output "$d/k" --size 1280x720 --view "$x" "$y" 1e-1000 \
        --part "0/$stride" --verbose info 2> "$d/film.log" > /dev/null
    took=$(since "$t0")
    keyframes=$(key "$d/k_0000.exr" film.keyframes)
    frames=$(key "$d/k_0000.exr" film.frames)
    rendered=$(ls "$d"/k_*.exr | wc -l)
    reference=$(sed -n 's/.*reference search \([0-9.]*\) s, orbit \([0-9.]*\) s.*/\1 \2/p' "$d/film.log" | awk '{ print $1 + $2 }')
    echo "deeper: film to 1e-1000 at 1280x720: $frames frames from $keyframes keyframes; $rendered of them (every ${stride}th) in $took s"
    grep "INFO	film: [0-9]* keyframes in\|reference work" "$d/film.log" | sed 's/^INFO	/  /'
    # the assembly a frame, from the 1e-100 film when it was measured
    per_frame=$(sed -n 's/.*film: \([0-9]*\) frames in \([0-9.]*\) s.*/\1 \2/p' "$tmp/deep/film.log" 2>/dev/null | awk '{ if ($1 > 0) print $2 / $1 }')
    per_frame=${per_frame:-0}
    awk "BEGIN { k = ($took - $reference) * $keyframes / $rendered + $reference; a = $per_frame * $frames;
        printf \"deeper: estimate %.0f s of keyframes (reference work %.1f s of them, %.2f %%) + %.0f s of assembly (%.3f s a frame) = %.1f hours\\n\", k, $reference, 100 * $reference / k, a, $per_frame, (k + a) / 3600 }"
}

memory() {
    d=$tmp/speed
    [ -f "$d/k_0000.exr" ] || speed > /dev/null
    for t in 1 4; do
        "$bin" --assemble "$d/k" --film "$d/m$t.mkv" --film-codec ffv1 --halving-time $t \
            --verbose info 2>&1 | sed -n 's/^INFO	film: \([0-9]* frames\) in .*peak resident size \(.*\)/memory: 640x360, \1: peak resident size \2/p'
    done
    h=$tmp/half
    mkdir -p "$h"
    rm -f "$h"/*
    "$bin" --film "$h/f.mkv" --film-codec ffv1 --output "$h/k" --size 640x360 --view "$x" "$y" 1e-15 \
        > /dev/null 2>&1
    "$bin" --assemble "$h/k" --film "$h/m.mkv" --film-codec ffv1 --verbose info 2>&1 |
        sed -n 's/^INFO	film: \([0-9]* frames\) in .*peak resident size \(.*\)/memory: 640x360 to 1e-15, \1: peak resident size \2/p'
}

for w in $what; do
    $w
done
