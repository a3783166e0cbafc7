#!/usr/bin/env bash
# Checks that every tracked C and C++ source is laid out as .clang-format
# (and the folders' own .clang-format files) say, and fails with the files
# that are not. With --fix, rewrites them in place instead. A generated
# file (one that says "do not edit" in its first lines) keeps its
# generator's layout and is not checked.
#   scripts/format-check.sh [--fix]
#   LUMISCA_JOBS   files checked at once (default: nproc)
# Layouts differ between clang-format releases: the check uses release 14,
# the one the setup script installs.
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=$(command -v clang-format-14 || command -v clang-format || true)
if [[ -z "$fmt" ]]; then
  echo "format: clang-format is not installed" >&2
  exit 1
fi
if ! "$fmt" --version | grep -q 'version 14\.'; then
  echo "format: $("$fmt" --version) is not release 14; layouts would differ" >&2
  exit 1
fi
jobs=${LUMISCA_JOBS:-$(nproc)}
list=$(mktemp "${TMPDIR:-/tmp}/lumisca-format-XXXXXX")
trap 'rm -f "$list"' EXIT
git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' '*.inl' | python3 -c '
import sys
for name in sys.stdin.buffer.read().split(b"\0"):
    if name:
        with open(name, "rb") as f:
            head = b"".join(f.readline() for _ in range(5)).lower()
        if b"do not edit" not in head:
            sys.stdout.buffer.write(name + b"\0")
' >"$list"
if [[ "${1:-}" == "--fix" ]]; then
  xargs -0 -P "$jobs" -n 20 "$fmt" -i <"$list"
  exit 0
fi
bad=$(xargs -0 -P "$jobs" -n 20 "$fmt" --dry-run 2>&1 <"$list" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [[ -n "$bad" ]]; then
  echo "format: these files are not laid out as .clang-format says (scripts/format-check.sh --fix):" >&2
  echo "$bad" >&2
  exit 1
fi
echo "format: every source is laid out as .clang-format says"
