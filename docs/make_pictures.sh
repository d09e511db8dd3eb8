#!/usr/bin/env bash
# Remakes the README's pictures: each example beside its template, as PNG.
# Usage: docs/make_pictures.sh [path/to/pcx-template]   (needs ImageMagick)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=$(realpath "${1:-$here/../build/pcx-template}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in house nested colouring-page; do
  cp "$here/../examples/$name.pcx" "$work/"
  (cd "$work" && "$tool" "$name.pcx" > /dev/null)
  convert "$work/$name.pcx" "$work/$name-tpl.pcx" -bordercolor grey60 -border 2 +append "$here/$name.png"
done
