#!/usr/bin/env bash
# Stitches the tiles of one frame of a tiled run into one image, out of core
# with libvips:
#
#     scripts/stitch.sh PREFIX OUT [FRAME]
#
# finds the tiles PREFIX_FFFF_RR_CC.EXT of frame FRAME (default 0) by their
# names (any image extension libvips reads; PPM as the program writes it),
# checks that the grid is whole (against the tiles' tiling.cols and
# tiling.rows), and writes OUT in the format of its extension. A PNG gets the
# whole view's metadata in its text chunks (so it loads back as a parameter
# file), a TIFF in its image description, and a TIFF past 4 GB is a BigTIFF.
# Temporary files go next to OUT and are removed in every case.
set -euo pipefail
# Header reads stop early on purpose: the reader's SIGPIPE is no failure, so
# those pipelines end in "|| true" and their results are checked instead.

usage() {
    echo "usage: $0 PREFIX OUT [FRAME]" >&2
    exit 2
}
fail() {
    echo "stitch: $*" >&2
    exit 1
}

[ $# -ge 2 ] && [ $# -le 3 ] || usage
prefix=$1
out=$2
frame=${3:-0}
[[ $frame =~ ^[0-9]+$ ]] || fail "frame must be a number: $frame"
# libvips takes the list of tiles as one blank-separated string and reads
# options in square brackets after a name.
[[ $prefix != *[[:space:]\[\]]* ]] || fail "the prefix must not contain blanks or brackets: $prefix"
[[ $out != *[[:space:]\[\]]* ]] || fail "the output name must not contain blanks or brackets: $out"
command -v vips >/dev/null || fail "vips is needed (Debian package libvips-tools)"
frame_tag=$(printf '%04d' "$((10#$frame))")

# The tiles by name: row and column are at least two digits each.
declare -A tile=()
rows=0
cols=0
shopt -s nullglob
for f in "${prefix}_${frame_tag}"_*_*.*; do
    rest=${f#"${prefix}_${frame_tag}_"}
    [[ $rest =~ ^([0-9]{2,})_([0-9]{2,})\.([A-Za-z0-9]+)$ ]] || continue
    r=$((10#${BASH_REMATCH[1]}))
    c=$((10#${BASH_REMATCH[2]}))
    [ -z "${tile[$r,$c]:-}" ] || fail "two files for row $r, column $c: ${tile[$r,$c]} and $f"
    tile[$r,$c]=$f
    [ $((r + 1)) -le "$rows" ] || rows=$((r + 1))
    [ $((c + 1)) -le "$cols" ] || cols=$((c + 1))
done
[ "${#tile[@]}" -gt 0 ] || fail "no tiles ${prefix}_${frame_tag}_RR_CC.* found"
first=${tile[0,0]:-}
[ -n "$first" ] || fail "tile row 0, column 0 is missing"

# The metadata of a tile as "key value" lines: the comment block of a PPM, the
# text chunks of other formats as libvips reports them.
meta() {
    case "$1" in
    *.ppm | *.PPM)
        { head -c 65536 "$1" | sed -n '2,$p' | sed -n '/^# /!q;s/^# //p' | sed '1d'; } || true
        ;;
    *)
        vipsheader -a "$1" 2>/dev/null | sed -n 's/^png-comment-[0-9]*-\([^:]*\): /\1 /p'
        ;;
    esac
}
value() {
    awk -v key="$1" '$1 == key { sub(/^[^ ]* /, ""); print; exit }' <<<"$meta0"
}
meta0=$(meta "$first")
want_cols=$(value tiling.cols)
want_rows=$(value tiling.rows)
if [ -n "$want_cols" ] && [ -n "$want_rows" ]; then
    [ "$cols" -le "$want_cols" ] && [ "$rows" -le "$want_rows" ] ||
        fail "tiles beyond the ${want_cols}x${want_rows} grid of $first"
    cols=$want_cols
    rows=$want_rows
fi

# "WIDTH HEIGHT" of a tile; a PPM's from its own header (see below).
size_of() {
    case "$1" in
    *.ppm | *.PPM) { head -c 65536 "$1" | sed -n '2,$p' | sed -n '/^#/d;s/^\([0-9]*\) \([0-9]*\)$/\1 \2/p;q'; } || true ;;
    *) echo "$(vipsheader -f width "$1") $(vipsheader -f height "$1")" ;;
    esac
}
read -r width height <<<"$(size_of "$first")"
[[ ${width:-} =~ ^[0-9]+$ && ${height:-} =~ ^[0-9]+$ ]] || fail "can't read the size of $first"
missing=0
for ((r = 0; r < rows; ++r)); do
    for ((c = 0; c < cols; ++c)); do
        f=${tile[$r,$c]:-}
        if [ -z "$f" ]; then
            echo "stitch: missing tile row $r, column $c" >&2
            missing=$((missing + 1))
            continue
        fi
        [ "$(size_of "$f")" = "$width $height" ] ||
            fail "$f is not ${width}x${height} like $first"
    done
done
[ "$missing" -eq 0 ] || fail "$missing of $((rows * cols)) tiles missing"

tmp=$(mktemp -d "$(dirname -- "$out")/.stitch-XXXXXX")
trap 'rm -rf -- "$tmp"' EXIT

# The tiles in row order. This libvips misreads a PPM header with more than
# one comment line, so PPM tiles are read through comment-free copies.
inputs=()
for ((r = 0; r < rows; ++r)); do
    for ((c = 0; c < cols; ++c)); do
        f=${tile[$r,$c]}
        case "$f" in
        *.ppm | *.PPM)
            header=$(head -c 65536 "$f" | sed -n '/^[0-9]/{n;=;q}' || true)
            [ -n "$header" ] || fail "$f is not a binary PPM"
            bytes=$({ head -c 65536 "$f" || true; } | head -n "$header" | wc -c)
            copy="$tmp/tile_${r}_${c}.ppm"
            { printf 'P6\n%d %d\n255\n' "$width" "$height"; tail -c +"$((bytes + 1))" "$f"; } >"$copy"
            inputs+=("$copy")
            ;;
        *)
            inputs+=("$f")
            ;;
        esac
    done
done

# The whole view's metadata: the tile's settings with the big image's view in
# view.*, without the entries that belong to one tile.
whole_real=$(value tiling.real)
whole_imag=$(value tiling.imag)
whole_radius=$(value tiling.radius)
whole_meta=$(printf '%s\n' "$meta0" | awk -v re="$whole_real" -v im="$whole_imag" -v ra="$whole_radius" '
    $1 == "view.real" && re != "" { print "view.real " re; next }
    $1 == "view.imag" && im != "" { print "view.imag " im; next }
    $1 == "view.radius" && ra != "" { print "view.radius " ra; next }
    $1 == "tiling.col" || $1 == "tiling.row" || $1 == "calc.perturb.refcount" { next }
    { print }')
title=""
if [ -n "$whole_real" ] && [ -n "$whole_imag" ] && [ -n "$whole_radius" ]; then
    title="$whole_real + $whole_imag i @ $whole_radius"
fi

# One PNG text chunk: length, type and data, then the CRC-32 of type and data
# (the CRC that gzip's trailer carries, least significant byte first).
png_text() {
    local body="$tmp/chunk" n crc
    { printf 'tEXt%s' "$1"; printf '\0'; printf '%s' "$2"; } >"$body"
    n=$(($(wc -c <"$body") - 4))
    printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((n >> 24 & 255)) $((n >> 16 & 255)) $((n >> 8 & 255)) $((n & 255)) |
        xargs -0 printf
    cat "$body"
    crc=$(gzip -c <"$body" | tail -c 8 | head -c 4 | od -An -tx1 | tr -d ' \n')
    printf '\\x%s\\x%s\\x%s\\x%s' "${crc:6:2}" "${crc:4:2}" "${crc:2:2}" "${crc:0:2}" | xargs -0 printf
}

bytes=$((width * height * cols * rows * 3))
case "$out" in
*.png | *.PNG)
    vips arrayjoin "${inputs[*]}" "$tmp/joined.png" --across "$cols"
    rm -f "$tmp"/tile_*.ppm
    {
        head -c 33 "$tmp/joined.png" # signature and header chunk
        png_text Software orbitlantern
        [ -z "$title" ] || png_text Title "$title"
        printf '%s\n' "$whole_meta" | while read -r key val; do
            [ -z "$key" ] || png_text "$key" "$val"
        done
        tail -c +34 "$tmp/joined.png"
    } >"$tmp/out.png"
    mv -f -- "$tmp/out.png" "$out"
    ;;
*.tif | *.tiff | *.TIF | *.TIFF)
    # Joined into the native format first, whose trailing XML block carries
    # the description into the TIFF.
    vips arrayjoin "${inputs[*]}" "$tmp/joined.v" --across "$cols"
    rm -f "$tmp"/tile_*.ppm
    bands=$(vipsheader -f bands "$tmp/joined.v")
    # vipsheader names the format as uchar or as VIPS_FORMAT_UCHAR.
    case "$(vipsheader -f format "$tmp/joined.v")" in
    uchar | char | *_UCHAR* | *_CHAR*) sample=1 ;;
    ushort | short | *_USHORT* | *_SHORT*) sample=2 ;;
    uint | int | float | *_UINT* | *_INT* | *_FLOAT*) sample=4 ;;
    double | complex | *_DOUBLE* | *_COMPLEX*) sample=8 ;;
    dpcomplex | *_DPCOMPLEX*) sample=16 ;;
    *) fail "unknown pixel format of the joined tiles" ;;
    esac
    # The pixels end where the XML block starts; it is replaced.
    truncate -s "$((64 + width * cols * height * rows * bands * sample))" "$tmp/joined.v"
    description=$({ [ -z "$title" ] || echo "orbitlantern $title"; printf '%s\n' "$whole_meta"; } |
        sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g')
    cat >>"$tmp/joined.v" <<EOF
<?xml version="1.0"?>
<root xmlns="http://www.vips.ecs.soton.ac.uk/vips/$(vips --version | sed 's/^vips-//; s/-.*//')">
  <header>
    <field type="VipsRefString" name="Hist"></field>
  </header>
  <meta>
    <field type="VipsRefString" name="image-description">$description</field>
  </meta>
</root>
EOF
    options=""
    [ "$bytes" -lt 4000000000 ] || options="[bigtiff]"
    vips copy "$tmp/joined.v" "$tmp/out.tif$options"
    mv -f -- "$tmp/out.tif" "$out"
    ;;
*)
    echo "stitch: $out: this format carries no metadata here" >&2
    ext=${out##*.}
    vips arrayjoin "${inputs[*]}" "$tmp/out.$ext" --across "$cols"
    mv -f -- "$tmp/out.$ext" "$out"
    ;;
esac
echo "stitch: ${cols}x${rows} tiles of ${width}x${height} -> $out" >&2
