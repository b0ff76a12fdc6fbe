#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test;
# then checks what no test run sees: the program's demo runs through, and the fuzzing harnesses
# still build with the clang that runs them. This is CI's command, which must stay well inside
# its time on two cores: the standalone parse of every source (scripts/check-standalone.sh)
# costs about as much again as the build, so it runs before a landing, not here.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh fuzz
build=build/test
# Nothing of a run lands in /tmp: the compilers' and the tests' temporary files go to a folder of the
# build tree, sticky and open to all as /tmp is (the tests' other users make files there too), so
# even a test program that a time limit ended leaves nothing behind outside it.
mkdir -p "$build"
export TMPDIR="$PWD/$build/tmp"
rm -rf "$TMPDIR"
mkdir -m 1777 "$TMPDIR"
# Line tables are all a sanitizer report needs; full debug info costs a fifth of the build.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DTARNWELL_SANITIZE=ON -DTARNWELL_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --parallel
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
started=$(cut -d' ' -f1 /proc/uptime)
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" "$@" || status=$?
if [ "$status" -ne 0 ]; then
  # A failing entry's output lies in the middle of a long log: the log's tail, which a
  # reader sees first, names what failed again, and any test process the kernel ended
  # for want of memory during the run.
  echo "--- what failed"
  grep -h -A6 -E ': Failure$|^\[  FAILED  \] [^ ]+\.|ERROR: (Address|Leak)Sanitizer|runtime error:' \
    "$build/Testing/Temporary/LastTest.log" | head -n 200 || true
  dmesg 2>/dev/null | awk -v since="$started" -F'[][]' '$2 + 0 >= since && /Out of memory|oom-kill/' |
    tail -n 5 || true
  exit "$status"
fi
# A run narrowed by ctest arguments is someone's quick check: leave these out.
if [ $# -eq 0 ]; then
  # The program's demo as a smoke test: it must run through and write every screenshot.
  demo="$build/demo"
  rm -rf "$demo"
  "$build/Tarnwell.app/Contents/MacOS/Tarnwell" --demo "$demo" >"$build/demo.log"
  test "$(ls "$demo"/*.png | wc -l)" -eq 6 || { echo "the demo wrote too few screenshots" >&2; exit 1; }
  FUZZ_BUILD_JOBS=$(nproc) ./scripts/fuzz.sh build
fi
