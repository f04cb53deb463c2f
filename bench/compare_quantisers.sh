#!/usr/bin/env bash
# Two builds of the tavrel tool side by side at 8 bits, on ImageMagick's
# built-in images made here: for each image and dither mode, the PSNR of the
# result against the source (plain, and after a blur of radius 1 on both, as
# the eye sees a dither), the compressed size and the whole run's seconds.
#
#   bench/compare_quantisers.sh TOOL_A TOOL_B
#
# For instance the default build against one configured with
# -DTAVREL_WITH_IMAGEQUANT=ON. Needs ImageMagick (convert, compare).
set -euo pipefail
[[ $# -eq 2 ]] || { sed -n 2,10p "$0"; exit 2; }
tools=("$1" "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert rose: -scale 400% "$work/rose4.png"
convert -seed 3 -size 640x480 plasma:fractal -blur 0x2 "$work/plasma640.png"
convert -seed 7 -size 1920x1080 plasma:fractal "$work/plasma1920.png"

psnr() { compare -metric PSNR "$1" "$2" null: 2>&1 || true; }

echo "A: $1"
echo "B: $2"
printf '%-12s %-9s' image dither
for name in A B; do printf ' | %-37s' "$name: dB, blurred dB, bytes, seconds"; done
echo
for image in rose4 plasma640 plasma1920; do
    src="$work/$image.png"
    convert "$src" -blur 0x1 "$work/src-blur.png"
    for dither in none diffusion; do
        printf '%-12s %-9s' "$image" "$dither"
        for t in "${tools[@]}"; do
            start=$(date +%s.%N)
            "$t" -q compress --force --depth 8 --dither "$dither" "$src" "$work/out.tvr"
            seconds=$(echo "$(date +%s.%N) - $start" | bc)
            "$t" -q decompress --force "$work/out.tvr" "$work/out.bmp"
            convert "$work/out.bmp" -blur 0x1 "$work/out-blur.png"
            printf ' | %6.2f %6.2f %9d %5.2f         ' "$(psnr "$src" "$work/out.bmp")" \
                "$(psnr "$work/src-blur.png" "$work/out-blur.png")" "$(stat -c %s "$work/out.tvr")" "$seconds"
        done
        echo
    done
done
