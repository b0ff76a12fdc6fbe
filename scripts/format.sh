#!/usr/bin/env bash
# Formats every C and C++ file of the tree with the project's .clang-format.
#   scripts/format.sh           rewrites the files in place
#   scripts/format.sh --check   changes nothing; lists unformatted files and fails if any
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "format: $clang_format not found (scripts/setup.sh installs it)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files -- '*.h' '*.hpp' '*.c' '*.cc' '*.cpp' 2>/dev/null ||
                     find . -path ./build -prune -o \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print)
if [ "${1:-}" = "--check" ]; then
  # clang-format names each unformatted file in its warnings; collect the names.
  bad=$(printf '%s\0' "${files[@]}" |
          { xargs -0 -r -n 25 -P "$(nproc)" "$clang_format" --dry-run --Werror 2>&1 >/dev/null || true; } |
          sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
  if [ -n "$bad" ]; then
    printf 'format: not formatted (run scripts/format.sh):\n' >&2
    printf '  %s\n' $bad >&2
    exit 1
  fi
  exit 0
fi
printf '%s\0' "${files[@]}" | xargs -0 -r -n 50 -P "$(nproc)" "$clang_format" -i
