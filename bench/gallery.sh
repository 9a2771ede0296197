#!/bin/sh
# Renders every image of the README's gallery again (docs/gallery/gallery.txt)
# and compares its pixels with the committed PNG; also checks that the README
# prints each command. With --write it replaces the PNGs instead.
# Usage: bench/gallery.sh [--write] [BUILD_DIR]   (default: build)
set -e
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
write=0
if [ "$1" = "--write" ]; then
    write=1
    shift
fi
build=${1:-$top/build}
bin=$build/orbitlantern
if [ ! -x "$bin" ]; then
    echo "gallery.sh: $bin not built" >&2
    exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$top"
failed=0
grep -v '^#' docs/gallery/gallery.txt | while IFS='|' read -r name args; do
    [ -n "$name" ] || continue
    start=$(date +%s.%N)
    # the arguments are the file's own words, split as a shell would
    # shellcheck disable=SC2086
    "$bin" --one-shot --size 400x225 --format png --output "$tmp/$name" --overwrite $args \
        >"$tmp/$name.out" 2>"$tmp/$name.err" || { echo "$name: FAILED to render"; cat "$tmp/$name.err"; exit 1; }
    end=$(date +%s.%N)
    took=$(awk "BEGIN { printf \"%.1f\", $end - $start }")
    made="$tmp/${name}_0000_00_00.png"
    if ! grep -qF -- "--format png $args" README.md; then
        echo "$name: the README does not print this command"
        exit 1
    fi
    if [ "$write" = 1 ]; then
        cp "$made" "docs/gallery/$name.png"
        echo "$name: written ($took s)"
    elif python3 "$here/png_pixels.py" "$made" "docs/gallery/$name.png"; then
        echo "$name: same pixels ($took s)"
    else
        echo "$name: DIFFERENT pixels ($took s)"
        exit 1
    fi
done
echo "gallery: $(du -ch docs/gallery/*.png | tail -1 | cut -f1) in $(ls docs/gallery/*.png | wc -l) images"
