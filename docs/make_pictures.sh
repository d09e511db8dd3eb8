#!/usr/bin/env bash
# Remakes the README's pictures: each example beside its template, as PNG;
# and the tests' phone photo of a drawing beside the drawing the library
# makes of it (line art, scaled to fit) and its template.
# Usage: docs/make_pictures.sh [BUILD_DIR]   (needs ImageMagick)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build}")
tool=$build/pcx-template
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in house nested colouring-page; do
  cp "$here/../examples/$name.pcx" "$work/"
  (cd "$work" && "$tool" "$name.pcx" > /dev/null)
  convert "$work/$name.pcx" "$work/$name-tpl.pcx" -bordercolor grey60 -border 2 +append "$here/$name.png"
done

"$build/tests/make_test_pictures" "$work"
cp "$work/phone-photo.drawing.pcx" "$work/photo.pcx"
(cd "$work" && "$tool" photo.pcx > /dev/null)
convert -size 4032x3024 -depth 8 "rgba:$work/phone-photo.rgba" -resize 1280x800 "$work/photo.png"
convert "$work/photo.png" "$work/photo.pcx" "$work/photo-tpl.pcx" -resize 400x -bordercolor grey60 -border 2 +append \
  "$here/phone-photo.png"
