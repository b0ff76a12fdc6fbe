#!/usr/bin/env bash
# Builds the galleries: every theme element on one PNG sheet, and the
# Navigator strip and the Gesture Puck in their states on another, and the
# wizard and the guided tour's pages in their windows on a third, and the
# preferences window's panes on a fourth.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build=build/gallery
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWELL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel --target theme_gallery navigator_gallery wizard_gallery prefs_gallery QNKitArtwork TarnwellAppBundle
out="${1:-$build/theme-gallery.png}"
"$build/bin/theme_gallery" "$out" >/dev/null
echo "gallery: $out"
navigator="${2:-$build/navigator-gallery.png}"
"$build/bin/navigator_gallery" "$navigator" >/dev/null
echo "gallery: $navigator"
wizard="${3:-$build/wizard-gallery.png}"
"$build/bin/wizard_gallery" "$wizard" >/dev/null
echo "gallery: $wizard"
prefs="${4:-$build/prefs-gallery.png}"
"$build/bin/prefs_gallery" "$prefs" >/dev/null
echo "gallery: $prefs"
