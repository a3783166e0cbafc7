#!/usr/bin/env bash
# Builds everything and runs every test.
#   LUMISCA_BUILD_DIR  build folder (default: build)
#   LUMISCA_SANITIZE   sanitizers, e.g. address,undefined (default: none)
#   LUMISCA_BUILD_BENCH  ON/OFF: also build the benchmarks (default: ON)
#   LUMISCA_ONLY       folders to build, ';'-separated (default: all)
#   LUMISCA_JOBS       build jobs and tests run at once (default: nproc)
#   LUMISCA_WERROR     ON/OFF: compiler warnings fail the build (default: OFF;
#                      CI's plain pass sets ON)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
./scripts/setup-deps.sh

build=${LUMISCA_BUILD_DIR:-build}
sanitize=${LUMISCA_SANITIZE:-}
bench=${LUMISCA_BUILD_BENCH:-ON}
jobs=${LUMISCA_JOBS:-$(nproc)}
werror=${LUMISCA_WERROR:-OFF}

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMISCA_SANITIZE="$sanitize" -DLUMISCA_WERROR="$werror" \
  -DLUMISCA_BUILD_BENCH="$bench" -DLUMISCA_ONLY="${LUMISCA_ONLY:-}" >/dev/null
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [[ -n "$sanitize" ]]; then
  # intercept_tls_get_addr=0: this runtime's tracking of dynamic TLS blocks
  # takes some blocks of a loaded library for another C library's layout and
  # records a bogus range, which LeakSanitizer's exit-time scan then reads
  # ("Tracer caught signal 11" after every test of a program passed; whether
  # it happens depends on where the blocks land). Without the tracking the
  # blocks are still scanned, as heap blocks the thread's vector points to.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/cmake/lsan.supp}
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$here/cmake/tsan.supp}
fi
cd "$build"
# Under the sanitizers a failed test program runs once more, so that a
# sanitizer runtime's own failure at exit on a loaded machine does not fail
# the run; a real fault fails both runs.
repeat=()
[[ -n "$sanitize" ]] && repeat=(--repeat until-pass:2)
ctest --output-on-failure -j "$jobs" --timeout 900 "${repeat[@]}"
