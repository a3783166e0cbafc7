#!/usr/bin/env bash
# Builds everything and runs every test.
#   LUMISCA_BUILD_DIR  build folder (default: build)
#   LUMISCA_SANITIZE   sanitizers, e.g. address,undefined (default: none)
#   LUMISCA_BUILD_BENCH  ON/OFF: also build the benchmarks (default: ON)
#   LUMISCA_ONLY       folders to build, ';'-separated (default: all)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
./scripts/setup-deps.sh

build=${LUMISCA_BUILD_DIR:-build}
sanitize=${LUMISCA_SANITIZE:-}
bench=${LUMISCA_BUILD_BENCH:-ON}
jobs=$(nproc)

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMISCA_SANITIZE="$sanitize" \
  -DLUMISCA_BUILD_BENCH="$bench" -DLUMISCA_ONLY="${LUMISCA_ONLY:-}" >/dev/null
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [[ -n "$sanitize" ]]; then
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/cmake/lsan.supp}
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
fi
cd "$build"
# Under the sanitizers a failed test program runs once more: LeakSanitizer's
# own exit-time thread tracer now and then crashes on a loaded machine
# ("Tracer caught signal 11", after every test of the program passed). A
# real fault fails both runs.
repeat=()
[[ -n "$sanitize" ]] && repeat=(--repeat until-pass:2)
ctest --output-on-failure -j "$jobs" --timeout 900 "${repeat[@]}"
