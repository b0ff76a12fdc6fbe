#!/usr/bin/env bash
# The optimised program's start-up time, idle processor time and resident
# memory (bench/program/program_figures.py), for the program linked from
# static archives of our libraries and, side by side in the same run, for the
# same program linked against them as shared libraries.
#   scripts/program-figures.sh [--idle-seconds N] [--events N] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
for kind in static shared; do
  build=build/figures-$kind
  static=$([ $kind = static ] && echo ON || echo OFF)
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWELL_BUILD_TESTS=OFF \
    -DTARNWELL_STATIC_LIBRARIES=$static >/dev/null
  cmake --build "$build" --parallel 3 --target Tarnwell >/dev/null
done
for kind in static shared; do
  program=build/figures-$kind/Tarnwell.app/Contents/MacOS/Tarnwell
  objects=$(LD_DEBUG=files "$program" --help 2>&1 >/dev/null | grep -c "calling init:" || true)
  echo "== Tarnwell, our libraries $kind: $(stat -c %s "$program") bytes, $objects objects loaded"
  python3 bench/program/program_figures.py "$program" "$@"
done
