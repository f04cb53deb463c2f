#!/usr/bin/env bash
# Regenerates the demo images in this folder from ImageMagick's built-in
# images (rose:, logo:, wizard:).  Run from anywhere:
#     bash samples/make_samples.sh
# Needs ImageMagick (Debian: apt-get install imagemagick) and python3; uses the
# header tools in ../tests/fixtures.  Set CONVERT to pick an ImageMagick command.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
tools="../tests/fixtures"

# shellcheck source=../tests/fixtures/imagemagick.sh
source "$tools/imagemagick.sh"
find_im

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fix() { python3 "$tools/bmpfix.py" "$@"; }
check() {
    local wanted="$1"
    shift
    python3 "$tools/bmpinfo.py" --check --expect "$wanted" "$@"
}

rm -f rose_8.bmp logo_16.bmp wizard_24.bmp
rm -rf anim

# 8-bit palette, 140x92: the rose photo at twice its size.
"${IM[@]}" rose: -strip -resize 200% +dither -colors 256 -type Palette -compress None BMP3:rose_8.bmp

# 16-bit X1R5G5B5 BI_RGB, 320x240: the ImageMagick logo.  ImageMagick writes
# 16-bit files with a V5 header; bmpfix.py turns that into a 40-byte header.
"${IM[@]}" logo: -strip -resize 320x240 -type TrueColor -define bmp:subtype=RGB555 BMP:"$tmp/logo_v5.bmp"
fix v3 "$tmp/logo_v5.bmp" logo_16.bmp

# 24-bit, 180x240: the wizard drawing.  wizard: carries an ICC profile that
# ImageMagick would otherwise append after the pixel rows (counted in bfSize);
# -strip leaves it out.
"${IM[@]}" wizard: -strip -resize 180x240 -type TrueColor -compress None BMP3:wizard_24.bmp

# 8 frames, 24-bit, 160x120: a red ball bouncing across the logo.
"${IM[@]}" logo: -strip -resize '160x120!' -type TrueColor "$tmp/bg.png"
mkdir -p anim
ys=(22 48 74 100 100 74 48 22)
for i in 1 2 3 4 5 6 7 8; do
    x=$((15 + (i - 1) * 130 / 7))
    y=${ys[$((i - 1))]}
    "${IM[@]}" "$tmp/bg.png" \
        -fill '#00000033' -stroke none -draw "ellipse $x,113 9,3 0,360" \
        -fill '#D42020' -stroke '#5A0A0A' -strokewidth 1 -draw "circle $x,$y $((x + 10)),$y" \
        -fill '#FFD8D8' -stroke none -draw "circle $((x - 3)),$((y - 4)) $((x - 1)),$((y - 4))" \
        -type TrueColor -compress None BMP3:"anim/ball$i.BMP"
done

# With -strip, ImageMagick 6.9.11 writes biSizeImage and bfSize right.  This
# step makes sure of it whatever version wrote the files: it sets biSizeImage =
# stride * height, drops bytes after the pixel rows and sets bfSize to match
# (it changes nothing when the sizes are already right).
fix sizes ./*.bmp anim/*.BMP

check bits=8,compression=0,bisize=40,offbits=1078,width=140,height=92 rose_8.bmp
check bits=16,compression=0,bisize=40,offbits=54,width=320,height=240 logo_16.bmp
check bits=24,compression=0,bisize=40,offbits=54,width=180,height=240 wizard_24.bmp
check bits=24,compression=0,bisize=40,offbits=54,width=160,height=120 anim/ball*.BMP
python3 "$tools/bmpinfo.py" --same anim/ball*.BMP >/dev/null
echo "samples written"
