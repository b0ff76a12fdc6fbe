#!/usr/bin/env bash
# Builds the galleries: every theme element on one PNG sheet, and the
# Navigator strip and the Gesture Puck in their states on another, and the
# wizard, the guided tour's pages, a sample guide and the wizard task
# selector in their windows on a third, and the
# preferences window's panes on a fourth, and the updater page (rendered by
# headless Chromium) on a fifth, and the stack view on a sixth, and the
# preferences window framework in its four presentations on a seventh, and
# the collection table's list and grid designs on an eighth.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build=build/gallery
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWELL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel --target theme_gallery sidebar_gallery navigator_gallery wizard_gallery prefs_gallery stackview_gallery prefs_window_gallery collectiontable_gallery QNKitArtwork TarnwellAppBundle
out="${1:-$build/theme-gallery.png}"
"$build/bin/theme_gallery" "$out" >/dev/null
echo "gallery: $out"
navigator="${2:-$build/navigator-gallery.png}"
"$build/bin/navigator_gallery" "$navigator" >/dev/null
echo "gallery: $navigator"
wizard="${3:-$build/wizard-gallery.png}"
"$build/bin/wizard_gallery" "$wizard" >/dev/null
echo "gallery: $wizard"
sidebar="${9:-$build/sidebar-gallery.png}"
"$build/bin/sidebar_gallery" "$sidebar" >/dev/null
echo "gallery: $sidebar"
prefs="${4:-$build/prefs-gallery.png}"
"$build/bin/prefs_gallery" "$prefs" >/dev/null
echo "gallery: $prefs"
stackview="${6:-$build/stackview-gallery.png}"
"$build/bin/stackview_gallery" "$stackview" >/dev/null
echo "gallery: $stackview"
prefswindow="${7:-$build/prefs-window-gallery.png}"
"$build/bin/prefs_window_gallery" "$prefswindow" >/dev/null
echo "gallery: $prefswindow"
collectiontable="${8:-$build/collectiontable-gallery.png}"
"$build/bin/collectiontable_gallery" "$collectiontable" >/dev/null
echo "gallery: $collectiontable"
# The updater page with a fixed catalog snapshot, rendered by headless
# Chromium (installed here when missing; the build and the tests do not need it).
page="${5:-$build/updater-page-gallery.png}"
cmake --build "$build" --parallel --target updater_page_gallery
if ! command -v chromium >/dev/null 2>&1; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends chromium >/dev/null
fi
pagedir="$build/updater-page"
rm -rf "$pagedir"
html="$("$build/bin/updater_page_gallery" "$build/lib/QNKit.framework/Resources/QNCatalogInterface" "$pagedir")"
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=720,560 \
  --screenshot="$(realpath -m "$page")" "file://$(realpath "$html")" >/dev/null 2>&1
echo "gallery: $page"
