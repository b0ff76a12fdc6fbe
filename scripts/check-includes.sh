#!/usr/bin/env bash
# Checks that every `#include "…"` of the tree follows the layering that
# docs/platform.md documents: a file may include its own folder and the folders
# its folder's row of the "Layering" table names, nothing above or beside it.
#   scripts/check-includes.sh          checks this repository
#   scripts/check-includes.sh ROOT     checks the tree at ROOT (its docs/platform.md)
# Exits 1 and lists each offending include, or a folder the table has no row for.
set -euo pipefail

root=${1:-"$(dirname "$0")/.."}
cd "$root"
rules=docs/platform.md
if [ ! -f "$rules" ]; then
  echo "include check: $rules not found" >&2
  exit 1
fi

# C and C++ files: what git knows of (tracked, or new and not ignored), else
# everything outside build folders and hidden folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
   [ "$(git rev-parse --show-toplevel)" = "$(pwd -P)" ]; then
  mapfile -t files < <(git ls-files -co --exclude-standard -- \
                         '*.h' '*.hpp' '*.c' '*.cc' '*.cpp' | sort -u)
else
  mapfile -t files < <(find . \( -name build -o -name '.?*' \) -prune -o -type f \
                         \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' \
                            -o -name '*.cpp' \) -print | sed 's|^\./||' | sort)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "include check: no C or C++ files under $root" >&2
  exit 1
fi

# One record per file ("F <path>") and per quoted include ("I <path> <line> <target>"),
# so awk sees files without includes too.
{
  printf 'F %s\n' "${files[@]}"
  printf '%s\0' "${files[@]}" |
    xargs -0 grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' |
    sed -E 's/^([^:]+):([0-9]+):[^"]*"([^"]+)".*/I \1 \2 \3/' || true
} | awk -v rules="$rules" '
  function fail(message) { print message > "/dev/stderr"; failures++ }

  # The longest folder of the table that holds `path`; "" when none does.
  function folderOf(path,    f, best) {
    best = ""
    for (f in allowed)
      if (index(path, f "/") == 1 && length(f) > length(best)) best = f
    return best
  }

  function exists(path,    line, status) {
    status = (getline line < path)
    if (status >= 0) close(path)
    return status >= 0
  }

  # "a/b/../c/./d" -> "a/c/d"
  function normalise(path,    parts, n, i, out, depth, stack) {
    n = split(path, parts, "/")
    depth = 0
    for (i = 1; i <= n; i++) {
      if (parts[i] == "" || parts[i] == ".") continue
      if (parts[i] == ".." && depth > 0 && stack[depth] != "..") { depth--; continue }
      stack[++depth] = parts[i]
    }
    out = ""
    for (i = 1; i <= depth; i++) out = out (i > 1 ? "/" : "") stack[i]
    return out
  }

  function dirOf(path) { return sub(/\/[^\/]*$/, "", path) ? path : "" }

  BEGIN {
    # Rows of the Layering section: | `folder` | `a`, `b` (or * or —) | … |
    while ((getline line < rules) > 0) {
      if (line ~ /^## /) inLayering = (line ~ /^## Layering/)
      if (!inLayering || line !~ /^\| *`[^`]+` *\|/) continue
      split(line, cells, "|")
      folder = cells[2]; gsub(/[ `]/, "", folder)
      uses = cells[3]
      allowed[folder] = ""
      if (uses ~ /^ *\* *$/) { anything[folder] = 1; continue }
      while (match(uses, /`[^`]+`/)) {
        used = substr(uses, RSTART + 1, RLENGTH - 2)
        allowed[folder] = allowed[folder] " " used " "
        mentioned[used] = folder
        uses = substr(uses, RSTART + RLENGTH)
      }
    }
    close(rules)
    for (f in allowed) rows++
    if (rows == 0) { fail("include check: " rules " has no Layering table"); exit }
    for (u in mentioned)
      if (!(u in allowed)) fail(rules ": the row of " mentioned[u] " names `" u "`, which has no row")
  }

  $1 == "F" {
    files++
    if (folderOf($2) == "") fail($2 ": its folder has no row in the Layering table of " rules)
    next
  }

  $1 == "I" {
    includes++
    file = $2; line = $3; target = $4
    from = folderOf(file)
    if (from == "") next  # reported once, above
    # A path relative to the including file wins, as it does for the compiler.
    dir = dirOf(file)
    resolved = normalise((dir == "" ? "" : dir "/") target)
    if (!exists(resolved)) resolved = normalise(target)
    to = folderOf(resolved)
    if (to == "") {
      fail(file ":" line ": includes \"" target "\", which is in no folder of the Layering table")
    } else if (to != from && !(from in anything) && index(allowed[from], " " to " ") == 0) {
      fail(file ":" line ": includes \"" target "\": " from " may not use " to)
    }
  }

  END {
    if (failures) {
      print "include check: " failures " problem(s); the order is the Layering table of " rules > "/dev/stderr"
      exit 1
    }
    print "include check: " files " files, " includes " includes, all in order"
  }'
