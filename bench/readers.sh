#!/bin/sh
# Time the parameter-file readers take on crafted Fractint GIF files with very
# many markers (default a million) whose sub-blocks run on through each
# other, and on one with many records and a wide extended-precision block:
# the program loads or refuses each (it stops before any OpenGL context),
# against the time to read the file once (the limit). With
# BASE=path/to/orbitlantern that build runs too, stopped after LIMIT seconds
# (default 60). Figures to track, not a test.
# Usage: bench/readers.sh [MARKERS]
set -e
here=$(cd "$(dirname "$0")" && pwd)
markers=${1:-1000000}
limit=${LIMIT:-60}
build=$here/../build
this=$(realpath "$build/orbitlantern")
gen=$build/bench/gif_crafted
[ -x "$this" ] && [ -x "$gen" ] || { echo "readers.sh: build first (scripts/build.sh)" >&2; exit 1; }
bins="$this"
if [ -n "$BASE" ]; then
    bins="$(realpath "$BASE") $this"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$gen" "$tmp" "$markers"
now() { date +%s.%N; }
echo "crafted Fractint GIF files, $markers markers ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
for f in "$tmp"/*.gif; do
    t0=$(now); cat "$f" >/dev/null; t1=$(now)
    printf "%-28s %9d bytes  read once %6.3f s\n" "$(basename "$f")" "$(wc -c <"$f")" \
        "$(awk "BEGIN { print $t1 - $t0 }")"
    for bin in $bins; do
        t0=$(now)
        set +e
        out=$(cd "$tmp" && timeout "$limit" "$bin" --one-shot --overhead "$f" 2>/dev/null)
        status=$?
        set -e
        t1=$(now)
        if [ $status -eq 124 ]; then
            verdict="stopped after $limit s"
        elif [ $status -eq 0 ]; then
            verdict="loaded"
        else
            verdict="refused ($(echo "$out" | cut -d, -f2))"
        fi
        printf "    %-44s %8.3f s  %s\n" "$bin" "$(awk "BEGIN { print $t1 - $t0 }")" "$verdict"
    done
done
