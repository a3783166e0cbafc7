#!/usr/bin/env bash
# Builds everything and starts Lumisca on the bundled sample image.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
./scripts/setup-deps.sh
build=${LUMISCA_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMISCA_ONLY= >/dev/null
cmake --build "$build" -j "$(nproc)"
if [[ ! -x "$build/bin/lumisca" ]]; then
  echo "The viewer is not built yet: the libraries and their tests are." >&2
  exit 0
fi
sample="$build/share/lumisca/sample.tif"
if [[ ! -f "$sample" ]]; then
  cmake --build "$build" --target lumisca_sample
fi
exec "$build/bin/lumisca" "$sample" "$@"
