#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over every C++ file the build
# compiles, in parallel, and lists each finding once (a header's findings come
# from every file that includes it). Too slow for CI; run it before a review.
#   scripts/tidy.sh                    every file (JOBS=n sets the parallelism)
#   scripts/tidy.sh platform/core ...  only the files under these paths
# Exits 1 when there is any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_tidy=${CLANG_TIDY:-clang-tidy}
if ! command -v "$clang_tidy" >/dev/null 2>&1; then
  echo "tidy: $clang_tidy not found (apt-get install clang-tidy)" >&2
  exit 1
fi

# A configuration of its own, with tests and benchmarks, for the compile commands;
# one command per source file (a unity build would name only its batches).
build=build/tidy
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWELL_BUILD_TESTS=ON \
  -DTARNWELL_BUILD_BENCH=ON -DTARNWELL_UNITY_BUILD=OFF >/dev/null

# Every compiled source of this tree, optionally only those under the given paths.
mapfile -t files < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
                       sed "s|^$(pwd -P)/||" | grep -v '^/' | grep -v "^$build/" | sort -u)
if [ $# -gt 0 ]; then
  mapfile -t files < <(printf '%s\n' "${files[@]}" | grep -E "^($(IFS='|'; echo "$*"))")
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "tidy: no files to check" >&2
  exit 1
fi

out=$(mktemp)
trap 'rm -f "$out"' EXIT
printf '%s\0' "${files[@]}" |
  xargs -0 -r -n 4 -P "${JOBS:-$(nproc)}" "$clang_tidy" -p "$build" --quiet 2>/dev/null >>"$out" || true

# A finding is its "file:line:col: warning: … [check]" line and the lines after
# it up to the next finding; keep the first of each.
findings=$(awk '
  /^[^ ]+:[0-9]+:[0-9]+: (warning|error): / {
    keep = !($0 in seen); seen[$0] = 1
    if (keep) count++
  }
  /^[0-9]+ warnings? generated\.$/ { next }
  keep { print }
  END { if (count) printf "%d finding(s)\n", count > "/dev/stderr" }' "$out")
if [ -n "$findings" ]; then
  printf '%s\n' "$findings"
  exit 1
fi
echo "tidy: ${#files[@]} files, no findings"
