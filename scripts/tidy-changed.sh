#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) on the C++ sources a change
# touches, and fails on any finding.
#   scripts/tidy-changed.sh [BASE]
#   BASE                the commit the change is measured from (default:
#                       $LUMISCA_TIDY_BASE, else the merge base with the
#                       branch "main" when there is one; without a base, or
#                       on main itself, nothing is checked)
#   LUMISCA_BUILD_DIR   build folder whose compile_commands.json is used
#                       (default: build; it must have been built, for the
#                       generated headers)
#   LUMISCA_JOBS        files checked at once (default: nproc)
# Only sources in the build's compile database are checked (findings in
# headers are not reported). A source under one of the clean folders below is
# checked whole, so a change to it must leave all of it clean; elsewhere only
# the lines the change wrote are checked.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

# Folders whose sources have no finding left: a changed source in one of
# them is checked whole. Add a folder here once it is clean.
clean_folders=(
  apps/lumisca
  bench
  libs/basalt/cfg libs/basalt/core libs/basalt/dsc libs/basalt/fga libs/basalt/fio libs/basalt/gda
  libs/basalt/hfa libs/basalt/kernels libs/basalt/mif libs/basalt/sel libs/basalt/sta
  libs/codemill libs/datumline libs/kprj libs/modhub libs/shapekit libs/spindle libs/spline
  libs/taskloom libs/text libs/tvqmukb
  plugins/meridane plugins/translators
  platform/mapvale platform/mfc platform/ostralog platform/pe platform/registry platform/tvqkrv
)

build=${LUMISCA_BUILD_DIR:-build}
jobs=${LUMISCA_JOBS:-$(nproc)}
base=${1:-${LUMISCA_TIDY_BASE:-}}
if [[ -z "$base" ]] && git rev-parse -q --verify main >/dev/null; then
  base=$(git merge-base HEAD main)
fi
if [[ -z "$base" ]]; then
  echo "tidy: no base to compare with; nothing checked"
  exit 0
fi
tidy=$(command -v clang-tidy || command -v clang-tidy-14 || true)
if [[ -z "$tidy" ]]; then
  echo "tidy: clang-tidy is not installed" >&2
  exit 1
fi
db="$build/compile_commands.json"
if [[ ! -f "$db" ]]; then
  echo "tidy: $db is missing; build first" >&2
  exit 1
fi

# Changed sources (added, copied, modified, renamed; not deleted) that the
# build compiles, each once, with the lines the change wrote. Outside the
# clean folders a finding is reported on those lines only, so a change
# answers for what it writes and the older findings of a file it touches wait
# for a clean-up of their own.
# The build's -Werror is lifted: the compiler's own warnings are findings
# too, filtered like the rest.
work=$(mktemp -d "${TMPDIR:-/tmp}/lumisca-tidy-XXXXXX")
trap 'rm -rf "$work"' EXIT
git diff -U0 --no-color --diff-filter=ACMR "$base" -- '*.cpp' '*.cc' '*.cxx' >"$work/diff"
python3 - "$db" "$work" "${clean_folders[@]}" <<'PY'
import json, os, re, sys
db, work = sys.argv[1], sys.argv[2]
clean = [f.rstrip("/") + "/" for f in sys.argv[3:]]
root = os.getcwd()
# One compile command per file (the build compiles some twice, once per text
# build; clang-tidy would check each).
commands = {}
for e in json.load(open(db)):
    commands.setdefault(os.path.realpath(os.path.join(e["directory"], e["file"])), e)
lines, name = {}, None
for row in open(os.path.join(work, "diff"), encoding="utf-8", errors="replace"):
    if row.startswith("+++ "):
        name = row[6:].strip() if row.startswith("+++ b/") else None
        continue
    m = re.match(r"^@@ -\S+ \+(\d+)(?:,(\d+))? @@", row)
    if m and name:
        first, count = int(m.group(1)), int(m.group(2) or 1)
        if count:
            lines.setdefault(name, []).append([first, first + count - 1])
chosen = []
with open(os.path.join(work, "jobs"), "w") as out:
    for path, ranges in sorted(lines.items()):
        command = commands.get(os.path.realpath(os.path.join(root, path)))
        if command:
            # Flags only g++ knows would stop clang's front end with an error.
            command = dict(command, command=re.sub(r" -fvect-cost-model=\S+", "", command["command"]))
            chosen.append(command)
            out.write(path + "\n")
            # An empty filter checks the whole file.
            with open(os.path.join(work, path.replace("/", "_") + ".filter"), "w") as f:
                if not any(path.startswith(c) for c in clean):
                    json.dump([{"name": path, "lines": ranges}], f)
with open(os.path.join(work, "compile_commands.json"), "w") as f:
    json.dump(chosen, f)
PY
count=$(wc -l <"$work/jobs")
if (( count == 0 )); then
  echo "tidy: no changed source since ${base:0:12}; nothing checked"
  exit 0
fi
echo "tidy: $count changed source(s) since ${base:0:12}, $jobs at once"

status=0
tr '\n' '\0' <"$work/jobs" |
  xargs -0 -P "$jobs" -n 1 sh -c '
    stem="$1/$(printf %s "$4" | tr / _)"
    filter=$(cat "$stem.filter")
    "$2" -p "$3" --quiet --warnings-as-errors="*" --extra-arg=-Wno-error \
      ${filter:+--line-filter="$filter"} "$4" >"$stem.log" 2>&1 ||
      { echo "FAILED $4" >>"$stem.log"; exit 1; }
  ' _ "$work" "$tidy" "$work" || status=$?
for f in "$work"/*.log; do
  [[ -e "$f" ]] || continue
  # clang-tidy's own counts ("N warnings generated.") say nothing here.
  grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$f" || true
done
if (( status != 0 )); then
  echo "tidy: findings above (fix them, or justify leaving a check out in .clang-tidy)"
  exit 1
fi
echo "tidy: clean"
