#!/usr/bin/env bash
# Fuzzes the outside-input surfaces with libFuzzer, in a clang build of its own
# (build/fuzz, AddressSanitizer and UndefinedBehaviorSanitizer on).
#   scripts/fuzz.sh                  every harness in turn, 60 seconds each
#   scripts/fuzz.sh json 300         one harness (fuzz/<name>_fuzzer.cpp) for 300 seconds
#   scripts/fuzz.sh build            builds every harness, runs none (CI, so none rots unseen)
# Each run starts from fuzz/corpus/<name> and keeps what it finds new in
# build/fuzz/corpus/<name>; inputs that crash land in build/fuzz/findings/<name>.
# Once a finding is fixed, copy it into fuzz/corpus/<name> as finding-<what>:
# the tests replay every corpus file (fuzz_replay_<name>), so it cannot come back.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh fuzz
harness=${1:-all}
seconds=${2:-60}
build=build/fuzz
jobs=${FUZZ_BUILD_JOBS:-4}

if ! command -v clang++-16 >/dev/null 2>&1; then
  echo "fuzz: clang++-16 not found (scripts/setup.sh fuzz installs it)" >&2
  exit 1
fi

buildOnly=false
if [ "$harness" = build ]; then
  buildOnly=true
  harness=all
fi
if [ "$harness" = all ]; then
  mapfile -t names < <(ls fuzz/*_fuzzer.cpp | sed 's|fuzz/\(.*\)_fuzzer.cpp|\1|')
else
  if [ ! -f "fuzz/${harness}_fuzzer.cpp" ]; then
    echo "fuzz: no harness fuzz/${harness}_fuzzer.cpp" >&2
    exit 1
  fi
  names=("$harness")
fi

# Building only checks that the harnesses and the tree compile and link with
# libFuzzer: no optimisation, debug information, sanitizers or coverage, which a run needs.
if $buildOnly; then
  build=build/fuzz-check
  settings=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0
            -DTARNWELL_SANITIZE=OFF -DTARNWELL_FUZZ_COVERAGE=OFF)
else
  settings=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWELL_SANITIZE=ON)
fi
cmake -S . -B "$build" -G Ninja "${settings[@]}" \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DTARNWELL_FUZZ=ON -DTARNWELL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$jobs" --target "${names[@]/#/fuzz_}"
if $buildOnly; then
  echo "fuzz: built ${#names[@]} harnesses"
  exit 0
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for name in "${names[@]}"; do
  mkdir -p "$build/corpus/$name" "$build/findings/$name"
  echo "fuzz: $name for ${seconds}s"
  "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/findings/$name/" "$build/corpus/$name" "fuzz/corpus/$name" ||
    status=1
done
exit $status
