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
python3 - "$build/compile_commands.json" "$PWD" "${sources[@]}" <<'PY'
import json, shlex, subprocess, sys
database, root, files = sys.argv[1], sys.argv[2], sys.argv[3:]
entries = json.load(open(database))
commands = {entry["file"]: entry for entry in entries}
# A unity build compiles sources inside batch files: a source takes its batch's command.
for entry in entries:
    if "/Unity/" not in entry["file"]:
        continue
    for line in open(entry["file"]):
        if line.startswith("#include \""):
            source = line.split("\"")[1]
            commands.setdefault(source, dict(entry, file=source))
failed = 0
for file in files:
    entry = commands.get(f"{root}/{file}")
    if entry is None:
        print(f"thread-safety-check: {file} is not in {database}")
        failed = 1
        continue
    argv = shlex.split(entry["command"])
    keep, skip = [], False
    for arg in argv[1:]:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-c"):  # the output, and the batch or source compiled
            skip = True
            continue
        if arg.startswith("-fsanitize") or arg.startswith("-fno-sanitize"):
            continue
        keep.append(arg)
    keep.append(f"{root}/{file}")
    run = ["clang++", "-fsyntax-only", "-Wthread-safety", "-Werror=thread-safety",
           "-Wno-unknown-warning-option"] + keep
    result = subprocess.run(run, cwd=entry["directory"], capture_output=True, text=True)
    if result.returncode != 0:
        failed = 1
        print(result.stdout + result.stderr)
    print(f"thread-safety-check: {file}: {'ok' if result.returncode == 0 else 'FAILED'}")
sys.exit(failed)
PY
