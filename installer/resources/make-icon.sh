#!/usr/bin/env bash
# Draws the application icon, krv.ico (16 to 256 px), in the installer page's colours: a dark
# rounded tile with a "K" in the accent gradient and a spark flying off its arms. The .ico is
# committed, so building never needs ImageMagick; run this only to change the drawing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every drawing is made at 512 px and scaled down. Small sizes leave the spark out: at a few
# pixels it only blurs the K.
S=512
draw() { # $1 = output, $2 = with spark (1/0)
  local out=$1 spark=$2
  # Tile: the page's background, its card border, and the page's top-left glow.
  convert -size ${S}x${S} xc:none -fill '#080c14' -stroke '#22304a' -strokewidth 10 \
    -draw 'roundrectangle 10,10 501,501 112,112' "$work/tile.png"
  convert -size ${S}x${S} xc:none -fill white -draw 'roundrectangle 14,14 497,497 108,108' "$work/inside.png"
  convert -size 720x720 radial-gradient:'rgba(89,199,255,0.30)-rgba(89,199,255,0)' \
    -crop ${S}x${S}+260+300 +repage "$work/glow.png"
  convert "$work/glow.png" "$work/inside.png" -compose DstIn -composite "$work/glow-in.png"
  convert "$work/tile.png" "$work/glow-in.png" -compose Over -composite "$work/base.png"

  # The K: a stem and two arms, as one mask. Each arm starts inside the part it grows from, so
  # no anti-aliased seam shows where they meet.
  local shapes="roundrectangle 126,112 204,400 16,16
    polygon 170,264 332,112 432,112 170,362
    polygon 240,272 304,206 452,400 352,400"
  if [ "$spark" = 1 ]; then
    # A four-pointed spark beside the arms' meeting point.
    shapes="$shapes
    polygon 430,196 442,236 482,248 442,260 430,300 418,260 378,248 418,236"
  fi
  convert -size ${S}x${S} xc:black -fill white -draw "$shapes" "$work/mask.png"
  convert -size ${S}x${S} -define gradient:angle=135 gradient:'#7ad6ff-#2f9bff' "$work/grad.png"
  convert "$work/grad.png" "$work/mask.png" -alpha off -compose CopyOpacity -composite "$work/k.png"
  # A soft accent glow under the K, as the page's progress fill has.
  convert "$work/k.png" -background 'rgba(89,199,255,0.55)' -shadow 60x14+0+0 +repage -background none \
    -gravity center -extent ${S}x${S} "$work/k-glow.png"
  convert "$work/base.png" "$work/k-glow.png" -gravity center -compose Over -composite \
    "$work/k.png" -compose Over -composite "$work/inside.png" -compose DstIn -composite \
    "$work/tile.png" -compose DstOver -composite "$out"
}

draw "$work/full.png" 1
draw "$work/plain.png" 0

sizes=(16 24 32 48 64 128 256)
frames=()
for n in "${sizes[@]}"; do
  src="$work/full.png"
  [ "$n" -lt 48 ] && src="$work/plain.png"
  convert "$src" -filter Lanczos -resize ${n}x${n} -strip "PNG32:$work/icon-$n.png"
  frames+=("$work/icon-$n.png")
done
convert "${frames[@]}" -strip "$here/krv.ico"
# ImageMagick stores only the 256 px image as PNG: as bitmaps the 48 to 128 px ones weigh 70 KB more in the exe.
python3 "$here/ico_png.py" "$here/krv.ico"
echo "wrote $here/krv.ico"
