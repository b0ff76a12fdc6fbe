#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test;
# then checks what no test run sees: every source compiles outside its unity batch, and the
# fuzzing harnesses still build with the clang that runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh fuzz
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWELL_SANITIZE=ON -DTARNWELL_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --parallel
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" "$@"
# A run narrowed by ctest arguments is someone's quick check: leave these out.
if [ $# -eq 0 ]; then
  # The program's demo as a smoke test: it must run through and write every screenshot.
  demo="$build/demo"
  rm -rf "$demo"
  "$build/Tarnwell.app/Contents/MacOS/Tarnwell" --demo "$demo" --state-root "$demo/state" >"$build/demo.log"
  test "$(ls "$demo"/*.png | wc -l)" -eq 6 || { echo "the demo wrote too few screenshots" >&2; exit 1; }
  ./scripts/check-standalone.sh "$build"
  FUZZ_BUILD_JOBS=$(nproc) ./scripts/fuzz.sh build
fi
