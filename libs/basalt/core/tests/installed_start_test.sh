#!/usr/bin/env bash
# A host start with the installed tree, in both text builds: installs the
# build into a temporary prefix, then starts a host of each build with the
# prefix as its toolkit home (TLX_HOME; VISTERA_HOME for the 8-bit build)
# and its global data and personal folders set (TLX_GLOBAL_DATA,
# TLX_PERSONAL), taking the libraries from the prefix. Each start must print
# nothing (no "Preference database is empty" or any other report), read a
# preference the toolkit defines, and keep to the folders its variables name:
# no search list names the machine's application-data folder.
#   usage: installed_start_test.sh <cmake> <build folder> <wide host> <8-bit host>
set -euo pipefail
cmake=$1
build=$(cd "$2" && pwd)
hosts=("$3" "$4")
work=$(mktemp -d "${TMPDIR:-/tmp}/basalt-installed-start-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "installed start: $*" >&2
  exit 1
}

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
compgen -G "$prefix/defaults/*.pdf" >/dev/null || fail "no preference definitions in $prefix/defaults"

for host in "${hosts[@]}"; do
  name=$(basename "$host")
  run=$work/$name
  mkdir -p "$run/home" "$run/global" "$run/personal" "$run/cwd"
  if [[ $name == *_a ]]; then home_variable=VISTERA_HOME; else home_variable=TLX_HOME; fi
  status=0
  (cd "$run/cwd" && env -i PATH=/usr/bin:/bin HOME="$run/home" TMPDIR="$run/cwd" LD_LIBRARY_PATH="$prefix/lib" \
      "$home_variable=$prefix" TLX_GLOBAL_DATA="$run/global" TLX_PERSONAL="$run/personal" \
      "$host" "$run/environment" >"$run/output" 2>&1) || status=$?
  [[ $status -eq 0 ]] || fail "$name exited with $status:"$'\n'"$(cat "$run/output")"
  [[ ! -s $run/output ]] || fail "$name printed at start-up:"$'\n'"$(cat "$run/output")"
  [[ -s $run/environment ]] || fail "$name wrote no environment"
  if grep -n "/var/lib" "$run/environment" >&2; then
    fail "$name names the machine's application-data folder (above)"
  fi
  grep -qxF "TLX_GLOBAL_DATA=$run/global" "$run/environment" || fail "$name changed TLX_GLOBAL_DATA"
  grep -qF "$prefix;$run/global;$run/personal" "$run/environment" || fail "$name: the homes are not prefix, global, personal"
  # Nothing was made outside the folders the variables name (and the
  # host's own home and working folder).
  stray=$(cd "$run" && find . -mindepth 1 -maxdepth 1 ! -name home ! -name global ! -name personal ! -name cwd \
            ! -name environment ! -name output)
  [[ -z $stray ]] || fail "$name made $stray"
  echo "$name: started from $prefix without a report"
done
