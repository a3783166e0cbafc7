#!/usr/bin/env bash
# Runs every test program of a build once on its own, as a developer would
# run it: each from a fresh folder outside the build, with a clean
# environment (HOME, PATH, TMPDIR and the sanitizer options only), so that a
# program passes only when it sets up what it needs or finds it relative to
# itself. The programs are those ctest runs (each program once, without the
# arguments or environment of its ctest entry).
#   usage: run-direct.sh [build folder]     (default: build)
#   LUMISCA_DIRECT_JOBS   programs run at once (default: nproc)
#   GTEST_SHUFFLE, GTEST_RANDOM_SEED, GTEST_REPEAT   passed on to every program
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
jobs=${LUMISCA_DIRECT_JOBS:-$(nproc)}
work=$(mktemp -d "${TMPDIR:-/tmp}/lumisca-direct-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The test programs: every ctest entry whose command is a program of the
# build's bin/ folder run with --gtest_color=no (the form every test
# program's entry has), once per program.
(cd "$build" && ctest --show-only=json-v1) | python3 -c '
import json, os, sys
bin_dir = os.path.join(sys.argv[1], "bin") + os.sep
seen = set()
for test in json.load(sys.stdin).get("tests", []):
    command = test.get("command") or []
    if len(command) < 2 or command[1] != "--gtest_color=no":
        continue
    program = command[0]
    if program.startswith(bin_dir) and program not in seen:
        seen.add(program)
        print(program)
' "$build" >"$work/programs"
count=$(wc -l <"$work/programs")
[[ $count -gt 0 ]] || { echo "run-direct: no test programs in $build" >&2; exit 1; }

run_one() {
  local program=$1 work=$2
  local name
  name=$(basename "$program")
  local dir="$work/$name"
  mkdir -p "$dir/cwd" "$dir/home" "$dir/tmp"
  local keep=()
  for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS GTEST_SHUFFLE GTEST_RANDOM_SEED GTEST_REPEAT; do
    [[ -n ${!v:-} ]] && keep+=("$v=${!v}")
  done
  local start=$SECONDS
  if (cd "$dir/cwd" && env -i HOME="$dir/home" PATH=/usr/local/bin:/usr/bin:/bin TMPDIR="$dir/tmp" "${keep[@]}" \
        "$program" --gtest_color=no >"$dir/output" 2>&1); then
    echo "passed  $name ($((SECONDS - start)) s)"
  else
    echo "FAILED  $name ($((SECONDS - start)) s)"
    tail -n 60 "$dir/output" | sed "s|^|  $name: |"
    touch "$work/failed-$name"
  fi
}
export -f run_one
echo "== $count test programs, each run once on its own from $work"
xargs -a "$work/programs" -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$work"
failed=$(compgen -G "$work/failed-*" | wc -l || true)
if [[ $failed -gt 0 ]]; then
  echo "== $failed of $count test programs failed when run on their own:"
  for f in "$work"/failed-*; do echo "   ${f##*/failed-}"; done
  exit 1
fi
echo "== all $count test programs passed on their own"
