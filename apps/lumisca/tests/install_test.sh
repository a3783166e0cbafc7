#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed viewer
# offscreen on the installed sample image. Every installed program, library
# and plug-in must find its libraries in the prefix (or the system), never in
# the build tree, and the running viewer must have loaded the engine and a
# translator from the prefix to open the sample.
#   usage: install_test.sh <cmake> <build folder>
set -euo pipefail
cmake=$1
build=$(cd "$2" && pwd)
prefix=$(mktemp -d "${TMPDIR:-/tmp}/lumisca-install-XXXXXX")
viewer_pid=
cleanup() {
  if [[ -n $viewer_pid ]]; then
    kill "$viewer_pid" 2>/dev/null || true
    wait "$viewer_pid" 2>/dev/null || true
  fi
  rm -rf "$prefix"
}
trap cleanup EXIT
fail() {
  echo "install test: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
[[ -x $prefix/bin/lumisca ]] || fail "no program in $prefix/bin"
sample=$prefix/share/lumisca/sample.tif
[[ -f $sample ]] || fail "no sample image in $prefix/share/lumisca"
shopt -s nullglob
translators=("$prefix"/lib/translators/*.so)
if ((${#translators[@]} == 0)); then
  echo "install test: no translator plug-in was built (a narrowed build); skipped"
  exit 77
fi

# Every installed binary resolves every library it needs, and nothing from
# the build tree.
for f in "$prefix"/bin/* "$prefix"/lib/*.so "$prefix"/lib/*/*.so; do
  [[ -f $f ]] || continue
  deps=$(env -u LD_LIBRARY_PATH ldd "$f" 2>&1) || fail "$f: ldd failed: $deps"
  grep -q "not found" <<<"$deps" && fail "$f has unresolved libraries:"$'\n'"$deps"
  grep -qF "$build" <<<"$deps" && fail "$f takes libraries from the build tree:"$'\n'"$deps"
  runpath=$(readelf -d "$f" | grep -E 'RUNPATH|RPATH' || true)
  grep -qF "$build" <<<"$runpath" && fail "$f has a build-tree RUNPATH: $runpath"
done

# The install prefix is also a toolkit home: the CRS plug-in where the
# factory finder looks, the 8-bit CRS library where the plug-in loads it,
# both resolving their libraries through the links.
for f in "$prefix"/usr/lib/*/DatumlineSystems/Meridane.so "$prefix"/bin/*/libkPrj.so; do
  [[ -f $f ]] || fail "$f missing from the toolkit home view"
  deps=$(env -u LD_LIBRARY_PATH ldd "$f" 2>&1) || fail "$f: ldd failed: $deps"
  grep -q "not found" <<<"$deps" && fail "$f has unresolved libraries:"$'\n'"$deps"
done
compgen -G "$prefix/usr/lib/*/DatumlineSystems/Meridane.so" >/dev/null || fail "no CRS plug-in in $prefix/usr/lib/<archm>/DatumlineSystems"

# The installed viewer, with a profile of its own, on the installed sample.
mkdir -p "$prefix/home"
env -u LD_LIBRARY_PATH -u MAPVALE_TRANSLATORS -u MAPVALE \
  HOME="$prefix/home" XDG_CONFIG_HOME="$prefix/home/.config" XDG_CACHE_HOME="$prefix/home/.cache" \
  QT_QPA_PLATFORM=offscreen "$prefix/bin/lumisca" "$sample" >"$prefix/viewer.log" 2>&1 &
viewer_pid=$!
loaded=
for _ in $(seq 1 300); do
  kill -0 "$viewer_pid" 2>/dev/null || fail "the installed viewer ended early:"$'\n'"$(cat "$prefix/viewer.log")"
  maps=$(cat "/proc/$viewer_pid/maps" 2>/dev/null || true)
  if grep -qF "$prefix/lib/libmapvale_u.so" <<<"$maps" && grep -qF "$prefix/lib/translators/" <<<"$maps"; then
    loaded=yes
    break
  fi
  sleep 0.1
done
[[ -n $loaded ]] || fail "the installed viewer did not load the engine and a translator from $prefix:"$'\n'"$(cat "$prefix/viewer.log")"
grep -qF "$build" <<<"$maps" && fail "the installed viewer mapped files of the build tree"
grep -q "cannot load translator" "$prefix/viewer.log" && fail "$(cat "$prefix/viewer.log")"
echo "install test: the viewer installed in $prefix started and opened the sample"
