#!/usr/bin/env bash
# Builds the program optimised and runs it on the simulated desktop: in a
# window when a display is present, else with the input console on this
# terminal. Arguments go to the program (Tarnwell --help lists them).
#   scripts/run.sh                   run it (preferences kept under your XDG folders)
#   scripts/run.sh --console         the input console even with a display
#   scripts/run.sh --fullscreen      the window covers the screen
#   scripts/run.sh --demo [FOLDER]   play a short scripted session as a first launch, write its
#                                    screenshots to FOLDER (build/demo by default), then quit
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
  folder=$(realpath -m "${2:-$repo/build/demo}")
  # Only a folder an earlier demo wrote is cleared: any other that holds something is the
  # person's own.
  if [ -e "$folder" ] && [ ! -e "$folder/.tarnwell-demo" ] && [ -n "$(ls -A "$folder" 2>&1)" ]; then
    echo "run.sh: $folder already holds files of its own; name a new or empty folder for the demo" >&2
    exit 2
  fi
  rm -rf "$folder"
  mkdir -p "$folder"
  touch "$folder/.tarnwell-demo"
  # A state folder of its own, so the demo is a first launch and leaves your preferences alone.
  "$program" --demo "$folder" --state-root "$folder/state"
  echo "Tarnwell demo: the screenshots are in $folder"
  exit 0
fi
exec "$program" "$@"
