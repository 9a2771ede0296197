#!/bin/sh
# A sheet to look at: every built-in palette on the same view (rows) in each
# colouring method (columns: smooth, smooth with slope shading, decomposition,
# field lines), 240x135 each, as one PNG (needs ImageMagick's convert).
# Usage: bench/palette_sheet.sh OUT.png [BUILD_DIR] [VIEW...]
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=$1
build=$here/../build
if [ $# -ge 2 ]; then
    build=$2
    shift 2
else
    shift $#
fi
view=${*:---view -0.7453 0.1127 0.0035}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rows=""
for p in grey lantern fire ocean forest sunset rainbow zebra; do
    cols=""
    k=0
    for m in "--colouring smooth" "--colouring smooth --slope 0.8" \
             "--colouring decomposition" "--colouring fieldlines"; do
        # shellcheck disable=SC2086
        "$build/orbitlantern" --one-shot --size 240x135 --format ppm $view --palette $p \
            --density 3 $m --output "$tmp/$p$k" --overwrite >/dev/null 2>&1
        cols="$cols $tmp/$p${k}_0000_00_00.ppm"
        k=$((k + 1))
    done
    # shellcheck disable=SC2086
    convert $cols +append "$tmp/row_$p.ppm"
    rows="$rows $tmp/row_$p.ppm"
done
# shellcheck disable=SC2086
convert $rows -append "$out"
echo "palette sheet: $out (rows: grey lantern fire ocean forest sunset rainbow zebra;" \
     "columns: smooth, slope, decomposition, field lines)"
