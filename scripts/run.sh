#!/usr/bin/env bash
# Builds the program optimised and runs it on the simulated desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWELL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel
echo "Tarnwell: the libraries are built; the application itself does not exist yet, so there is nothing to run."
