#!/usr/bin/env bash
# Runs scripts/check-includes.sh on a tiny tree made here, once as it is (in
# order) and once per case with one more file, and checks the verdict and the
# message naming the offending include.
set -euo pipefail
checker="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-includes.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The fixture: core <- runtime, ui beside ipc, a library above, tests over all.
make_tree() {
  local root=$1
  mkdir -p "$root"/docs "$root"/platform/{core,runtime,ipc,ui,testing} "$root"/Kit "$root"/tests
  cat >"$root/docs/platform.md" <<'EOF'
# Fixture

## Layering

| folder | may include | links |
|---|---|---|
| `platform/core` | — | |
| `platform/runtime` | `platform/core` | |
| `platform/ipc` | `platform/core`, `platform/runtime` | |
| `platform/ui` | `platform/core`, `platform/runtime` | |
| `platform/testing` | `platform/core`, `platform/runtime`, `platform/ipc`, `platform/ui` | |
| `Kit` | `platform/core`, `platform/runtime`, `platform/ipc`, `platform/ui` | |
| `tests` | * | |

## Other

| `platform/core` | `platform/runtime` | a table outside the Layering section is not read |
EOF
  printf '#pragma once\n' >"$root/platform/core/Object.h"
  printf '#pragma once\n#include "platform/core/Object.h"\n' >"$root/platform/runtime/Clock.h"
  printf '#include "platform/runtime/Clock.h"\n#include "Clock.h"\n#include <vector>\n' \
    >"$root/platform/runtime/Clock.cpp"
  printf '#pragma once\n' >"$root/platform/ipc/Service.h"
  printf '#pragma once\n' >"$root/platform/ui/Menu.h"
  printf '#pragma once\n#include "platform/ui/Menu.h"\n' >"$root/platform/testing/Pump.h"
  printf '#include "Kit/Kit.h"\n#include "platform/ipc/Service.h"\n' >"$root/Kit/Kit.cpp"
  printf '#pragma once\n' >"$root/Kit/Kit.h"
  printf '#include "platform/testing/Pump.h"\n#include "Kit/Kit.h"\n' >"$root/tests/KitTest.cpp"
}

failures=0
n=0
check() {  # name, expected status, expected text in the output ("" for none), tree
  local name=$1 want=$2 text=$3 root=$4 got=0 out
  out=$("$checker" "$root" 2>&1) || got=$?
  if [ "$got" != "$want" ] || { [ -n "$text" ] && [[ "$out" != *"$text"* ]]; }; then
    printf 'FAIL %s: status %s (wanted %s)\n%s\n' "$name" "$got" "$want" "$out" >&2
    failures=$((failures + 1))
  else
    printf 'ok   %s\n' "$name"
  fi
}

make_tree "$work/clean"
check "a tree in order passes" 0 "all in order" "$work/clean"

# name | file added | its line | status | text expected
cases=(
  "core includes runtime (up)|platform/core/Bad.h|#include \"platform/runtime/Clock.h\"|1|platform/core/Bad.h:1: includes \"platform/runtime/Clock.h\": platform/core may not use platform/runtime"
  "ui includes ipc (sideways)|platform/ui/Bad.cpp|#include \"platform/ipc/Service.h\"|1|platform/ui may not use platform/ipc"
  "platform includes the library above|platform/ipc/Bad.cpp|#include \"Kit/Kit.h\"|1|platform/ipc may not use Kit"
  "a library includes test support|Kit/Bad.cpp|#include \"platform/testing/Pump.h\"|1|Kit may not use platform/testing"
  "a relative path that climbs is resolved|platform/core/Sneaky.cpp|#  include \"../runtime/Clock.h\"|1|platform/core may not use platform/runtime"
  "a relative path in the own folder passes|platform/core/Near.cpp|#include \"Object.h\"|0|all in order"
  "an include of nothing in the table fails|Kit/Odd.cpp|#include \"vendor/thing.h\"|1|in no folder of the Layering table"
  "a folder without a row fails|extra/Tool.cpp|#include \"platform/core/Object.h\"|1|extra/Tool.cpp: its folder has no row"
  "angle-bracket includes are not read|platform/core/System.h|#include <platform/runtime/Clock.h>|0|all in order"
  "a commented-out include is not read|platform/core/Note.h|// #include \"platform/ui/Menu.h\"|0|all in order"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name file line want text <<<"$entry"
  root="$work/case$((++n))"
  make_tree "$root"
  mkdir -p "$(dirname "$root/$file")"
  printf '%s\n' "$line" >"$root/$file"
  check "$name" "$want" "$text" "$root"
done

make_tree "$work/typo"
sed -i 's/| `platform\/ui` | `platform\/core`, `platform\/runtime` |/| `platform\/ui` | `platform\/core`, `platform\/runtme` |/' \
  "$work/typo/docs/platform.md"
check "a row naming an unknown folder fails" 1 '`platform/runtme`, which has no row' "$work/typo"

mkdir -p "$work/empty/docs" && printf '# No table\n' >"$work/empty/docs/platform.md"
printf 'int x;\n' >"$work/empty/a.cpp"
check "a missing Layering table fails" 1 "has no Layering table" "$work/empty"

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed" >&2
  exit 1
fi
