#!/usr/bin/env bash
# Compiles the sources that carry lock annotations (PLATFORM_GUARDED_BY and
# friends, platform/core/ThreadAnnotations.h) with clang's -Wthread-safety, so
# a guarded member read without its lock fails the check. The build itself
# uses g++, which ignores the annotations; this reads the build's
# compile_commands.json and only parses (no code is generated).
#
# Usage: scripts/thread-safety-check.sh <build folder>. Without clang++ it
# says so and passes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
if ! command -v clang++ >/dev/null; then
  echo "thread-safety-check: clang++ not installed, skipped"
  exit 0
fi
mapfile -t annotated < <(grep -rlE 'PLATFORM_(GUARDED_BY|REQUIRES|PT_GUARDED_BY)' \
  --include='*.cpp' --include='*.h' platform QNFoundation QNKit app script-service |
  grep -v '^platform/core/ThreadAnnotations.h$' | sort)
# A header's annotations are checked through the sources of its folder that include it.
sources=()
for file in "${annotated[@]}"; do
  case "$file" in
    *.cpp) sources+=("$file") ;;
    *.h) [ -f "${file%.h}.cpp" ] && sources+=("${file%.h}.cpp") ;;
  esac
done
mapfile -t sources < <(printf '%s\n' "${sources[@]}" | sort -u)
PYTHONPATH=scripts/lib python3 - "$build/compile_commands.json" "$PWD" "${sources[@]}" <<'PY'
import subprocess, sys
from source_commands import source_commands
database, root, files = sys.argv[1], sys.argv[2], sys.argv[3:]
commands, _ = source_commands(database)
failed = 0
for file in files:
    found = commands.get(f"{root}/{file}")
    if found is None:
        print(f"thread-safety-check: {file} is not in {database}")
        failed = 1
        continue
    directory, argv = found
    keep = [arg for arg in argv[1:]
            if not arg.startswith("-fsanitize") and not arg.startswith("-fno-sanitize")]
    keep.append(f"{root}/{file}")
    run = ["clang++", "-fsyntax-only", "-Wthread-safety", "-Werror=thread-safety",
           "-Wno-unknown-warning-option"] + keep
    result = subprocess.run(run, cwd=directory, capture_output=True, text=True)
    if result.returncode != 0:
        failed = 1
        print(result.stdout + result.stderr)
    print(f"thread-safety-check: {file}: {'ok' if result.returncode == 0 else 'FAILED'}")
sys.exit(failed)
PY
