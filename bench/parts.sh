#!/bin/sh
# Speed-up of --part on a tiled deep view, each worker process pinned to its
# own set of cores as if it ran on a machine of its own: one process on one
# set against W parts on W sets, and against 4W parts handed to W workers by
# GNU parallel (each job slot pinned to its set). Seahorse valley at 1e-7 in
# 4x4 tiles of 320x180 by default. With BASE=path/to/orbitlantern the same
# runs of that build are taken in turn with this one's. Median of RUNS runs
# (default 3); prints each part's time, so the slowest part shows how well
# the images were dealt. Figures to track, not a test; needs W x C cores.
# Usage: bench/parts.sh [WORKERS [CORES_EACH]]   (defaults: 4 workers, 3 cores each)
set -e
here=$(cd "$(dirname "$0")" && pwd)
workers=${1:-4}
cores=${2:-3}
runs=${RUNS:-3}
this=$(realpath "$here/../build/orbitlantern")
bins="$this"
if [ -n "$BASE" ]; then
    bins="$(realpath "$BASE") $this"
fi
for bin in $bins; do
    [ -x "$bin" ] || { echo "parts.sh: $bin not built" >&2; exit 1; }
done
command -v parallel >/dev/null || { echo "parts.sh: GNU parallel is needed" >&2; exit 1; }
command -v taskset >/dev/null || { echo "parts.sh: taskset is needed" >&2; exit 1; }
if [ $((workers * cores)) -gt "$(nproc)" ]; then
    echo "parts.sh: $workers workers of $cores cores need $((workers * cores)) cores, $(nproc) here" >&2
    exit 1
fi
unset DISPLAY WAYLAND_DISPLAY
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
args=${ARGS:-"--tile 4x4 --size 320x180 --view -0.7436438870371587 0.1318259042053119 1e-7"}
many=$((4 * workers))

now() { date +%s.%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
set_of() { echo "$(($1 * cores))-$(($1 * cores + cores - 1))"; }

# one BIN: wall time of the whole run in one process on the first core set
one() {
    rm -rf "$tmp/one" && mkdir "$tmp/one"
    t0=$(now)
    # shellcheck disable=SC2086
    taskset -c "$(set_of 0)" "$1" $args --output "$tmp/one/t" >/dev/null 2>&1
    t1=$(now)
    awk "BEGIN { printf \"%.2f\", $t1 - $t0 }"
}
# parts BIN: wall time of W parts at once, part i on core set i; the parts'
# own times go to $tmp/each
parts() {
    rm -rf "$tmp/parts" && mkdir "$tmp/parts"
    t0=$(now)
    i=0
    while [ $i -lt "$workers" ]; do
        # shellcheck disable=SC2086
        (s=$(now); taskset -c "$(set_of $i)" "$1" $args --part "$i/$workers" \
            --output "$tmp/parts/t" >/dev/null 2>&1; e=$(now)
         awk "BEGIN { printf \"%.2f \", $e - $s }" >"$tmp/each.$i") &
        i=$((i + 1))
    done
    wait
    t1=$(now)
    cat "$tmp"/each.* >"$tmp/each"
    awk "BEGIN { printf \"%.2f\", $t1 - $t0 }"
}
# queue BIN: wall time of 4W parts handed to W workers by GNU parallel
queue() {
    rm -rf "$tmp/queue" && mkdir "$tmp/queue"
    t0=$(now)
    # shellcheck disable=SC2016,SC2086
    parallel --will-cite -j "$workers" \
        'taskset -c $(( ({%} - 1) * '"$cores"' ))-$(( ({%} - 1) * '"$cores"' + '"$cores"' - 1 )) '"$1 $args"' --part {}/'"$many"' --output '"$tmp/queue/t" \
        ::: $(seq 0 $((many - 1))) >/dev/null 2>&1
    t1=$(now)
    awk "BEGIN { printf \"%.2f\", $t1 - $t0 }"
}

echo "$args"
echo "$workers workers of $cores cores each ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)), median of $runs"
for bin in $bins; do
    : >"$tmp/$(echo "$bin" | md5sum | cut -c1-8).runs"
done
k=0
while [ $k -lt "$runs" ]; do
    for bin in $bins; do
        f="$tmp/$(echo "$bin" | md5sum | cut -c1-8)"
        t1=$(one "$bin")
        tp=$(parts "$bin")
        each=$(cat "$tmp/each")
        tq=$(queue "$bin")
        echo "$t1 $tp $tq $each" >>"$f.runs"
        for g in "$tmp"/one/*; do
            cmp -s "$g" "$tmp/parts/$(basename "$g")" || { echo "parts.sh: $(basename "$g") differs between one process and $workers parts" >&2; exit 1; }
            cmp -s "$g" "$tmp/queue/$(basename "$g")" || { echo "parts.sh: $(basename "$g") differs between one process and $many parts" >&2; exit 1; }
        done
    done
    k=$((k + 1))
done
for bin in $bins; do
    f="$tmp/$(echo "$bin" | md5sum | cut -c1-8)"
    t1=$(cut -d' ' -f1 "$f.runs" | median)
    tp=$(cut -d' ' -f2 "$f.runs" | median)
    tq=$(cut -d' ' -f3 "$f.runs" | median)
    # each run's speed-ups from its own times, taken one after the other, are
    # steadier on a shared machine than the ratio of the medians
    sp=$(awk '{ printf "%.2f\n", $1 / $2 }' "$f.runs" | median)
    sq=$(awk '{ printf "%.2f\n", $1 / $3 }' "$f.runs" | median)
    echo "$bin"
    echo "  1 process:                 $t1 s (runs: $(cut -d' ' -f1 "$f.runs" | tr '\n' ' '))"
    echo "  $workers parts on $workers core sets:   $tp s (runs: $(cut -d' ' -f2 "$f.runs" | tr '\n' ' ')), speed-up $(awk "BEGIN { printf \"%.2f\", $t1 / $tp }") x, median of the runs' $sp x"
    echo "    each part's time by run: $(cut -d' ' -f4- "$f.runs" | tr '\n' '|')"
    echo "  $many parts to $workers workers:     $tq s (runs: $(cut -d' ' -f3 "$f.runs" | tr '\n' ' ')), speed-up $(awk "BEGIN { printf \"%.2f\", $t1 / $tq }") x, median of the runs' $sq x"
    echo "  (goal $(awk "BEGIN { printf \"%.1f\", 0.8 * $workers }") x, limit $workers x)"
done
