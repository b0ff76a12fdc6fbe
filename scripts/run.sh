#!/usr/bin/env bash
# Builds the program optimised and runs it on the simulated desktop: in a
# window when a display is present, else with the input console on this
# terminal. Arguments go to the program (Tarnwell --help lists them).
#   scripts/run.sh                   run it (preferences kept under your XDG folders)
#   scripts/run.sh --console         the input console even with a display
#   scripts/run.sh --fullscreen      the window covers the screen
#   scripts/run.sh --demo [FOLDER]   play a short scripted session as a first launch, write its
#                                    screenshots to FOLDER (build/demo by default), then quit
#                                    (the program's own --demo, which this only passes on)
set -euo pipefail
# The program keeps the caller's folder, so relative paths given to it (a
# screenshot file, a state root) mean what the person typed.
repo=$(cd "$(dirname "$0")/.." && pwd)
(cd "$repo" && ./scripts/setup.sh)
build="$repo/build/release"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWELL_BUILD_TESTS=OFF \
  -DTARNWELL_STATIC_LIBRARIES=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target Tarnwell catalog-tool
program="$build/Tarnwell.app/Contents/MacOS/Tarnwell"

if [ "${1:-}" = --demo ]; then
  shift
  folder=${1:-$repo/build/demo}
  [ $# -gt 0 ] && shift
  exec "$program" --demo "$folder" "$@"
fi
exec "$program" "$@"
