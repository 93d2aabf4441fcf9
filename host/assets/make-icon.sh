#!/usr/bin/env bash
# Draws the 128 x 128 product icon: "ZEL" in bold white on a brushed-silver rounded plate,
# on the product's dark ground. Run again after changing it; the PNG is committed.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Brushed metal: horizontal streaks of noise over a silver gradient.
convert -size 104x104 gradient:'#e9ecf1'-'#8d939e' \
  \( -size 104x104 xc: +noise Random -colorspace gray -motion-blur 0x18+0 -evaluate multiply 0.35 \) \
  -compose softlight -composite "$tmp/metal.png"
convert -size 104x104 xc:none -fill white -draw 'roundrectangle 0,0 103,103 18,18' "$tmp/mask.png"
convert "$tmp/metal.png" "$tmp/mask.png" -alpha off -compose copyopacity -composite "$tmp/plate.png"

convert -size 128x128 xc:'#0e0f14' \
  "$tmp/plate.png" -geometry +12+12 -compose over -composite \
  -font DejaVu-Sans-Bold -pointsize 40 -gravity center \
  -fill '#2d323c' -annotate +1+2 'ZEL' \
  -fill white -stroke '#3a3f4a' -strokewidth 1 -annotate +0+0 'ZEL' \
  -depth 8 -define png:color-type=6 zel-viewer-128.png
