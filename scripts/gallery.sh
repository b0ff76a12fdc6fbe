#!/usr/bin/env bash
# Builds the theme gallery and renders every theme element into one PNG sheet.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build=build/gallery
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWELL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel --target theme_gallery QNKitArtwork
out="${1:-$build/theme-gallery.png}"
"$build/bin/theme_gallery" "$out" >/dev/null
echo "gallery: $out"
