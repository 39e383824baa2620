#!/usr/bin/env bash
# What one run costs in counts rather than seconds: the system calls by
# kind (strace -f -c, the flush threads' included) and the instructions of
# user space, of one run of each program on a fresh copy of the full tree,
# without a lock root and beside one. Counts do not drift with the load of
# the machine, so two builds compare call by call: give both.
#
#   bench/counts.sh [--lower] BUILD_DIR [BUILD_DIR...]
#
# Each BUILD_DIR is a Release build of zephalon and zephalon2; the counts
# of the matching design floor (bench/design_floor --journal, with
# --lock-root beside a root) follow, from the last build whose floor knows
# lock roots. A column is headed by the commit its build was made from (a
# + when its src/ had changes then uncommitted). --lower
# takes the lower-case tree. Instructions come from `perf stat -e
# instructions:u` where the machine counts them; elsewhere from callgrind
# (valgrind's count of the instructions executed, the same figure, about
# 15 times slower).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tree_option=()
if [ "${1:-}" = --lower ]; then
  tree_option=(--lower-case)
  shift
fi
[ $# -gt 0 ] || { echo "usage: bench/counts.sh [--lower] BUILD_DIR [BUILD_DIR...]" >&2; exit 2; }
builds=()
for dir in "$@"; do builds+=("$(cd "$dir" && pwd)"); done
work=$(mktemp -d /tmp/zephalon-counts.XXXXXX)
trap 'rm -rf "$work"' EXIT

if perf stat -x, -e instructions:u true 2>&1 >/dev/null | grep -q '^[0-9]'; then
  counter=perf
else
  counter=callgrind
fi

# The commit a build was made from, from its CMake cache.
label_of() {
  local source
  source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt" 2>/dev/null || true)
  if [ -n "$source" ] && git -C "$source" rev-parse --short HEAD >/dev/null 2>&1; then
    echo "$(git -C "$source" rev-parse --short HEAD)$(git -C "$source" diff --quiet HEAD -- src || echo +)"
  else
    basename "$1"
  fi
}

# Runs command $2... on a fresh copy of the tree, in it, beside a new lock
# root when $1 is "root", under strace; leaves "NAME CALLS" lines in
# $work/calls, and the instructions in $work/instructions.
count() {
  local rooted=$1
  shift
  rm -rf "$work/run" "$work/locks"
  cp -a "$work/tree" "$work/run"
  mkdir "$work/locks"
  local locks=""
  [ "$rooted" = root ] && locks=$work/locks
  (cd "$work/run" && ZEPHALON_DRIVES="C=$work/run" ZEPHALON_DOSEMU2_LOCKS="$locks" \
    strace -f -c -o "$work/strace.txt" "$@" >/dev/null)
  # Lines of strace's table: calls in the 4th column, the name last.
  awk '$NF != "syscall" && $NF != "total" && $4 ~ /^[0-9]+$/ { print $NF, $4 }' "$work/strace.txt" >"$work/calls"
  rm -rf "$work/run" "$work/locks"
  cp -a "$work/tree" "$work/run"
  mkdir "$work/locks"
  if [ "$counter" = perf ]; then
    (cd "$work/run" && ZEPHALON_DRIVES="C=$work/run" ZEPHALON_DOSEMU2_LOCKS="$locks" \
      perf stat -x, -e instructions:u -o "$work/perf.txt" "$@" >/dev/null)
    awk -F, '/instructions/ { print $1 }' "$work/perf.txt" >"$work/instructions"
  else
    (cd "$work/run" && ZEPHALON_DRIVES="C=$work/run" ZEPHALON_DOSEMU2_LOCKS="$locks" \
      valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" >/dev/null 2>"$work/valgrind.txt")
    awk '/Collected :/ { print $NF }' "$work/valgrind.txt" >"$work/instructions"
  fi
}

# The floor that matches a run: the last build's that knows lock roots.
floor=""
for build in "${builds[@]}"; do
  if { "$build/bench/design_floor" 2>&1 || true; } | grep -q -- --lock-root; then floor=$build/bench/design_floor; fi
done

python3 "$here/generate_tree.py" "$work/tree" --downloads 16373 --noise 200000 --areas 255 --lines 2000 --backups \
  "${tree_option[@]}"
log=$(cd "$work/tree" && find . -maxdepth 2 -ipath ./logs/bbs.log | head -1)
mapfile -t lists < <(cd "$work/tree" && find . -iname files.bbs | sort)

echo "counts of one run on the full tree (${tree_option[*]:-upper case}); instructions: $counter" \
  "$([ "$counter" = perf ] || echo "(perf stat -e instructions:u is not supported on this machine)")"
for program in zephalon zephalon2; do
  for rooted in none root; do
    columns=()
    for build in "${builds[@]}"; do
      count "$rooted" "$build/$program" 'C:\LOGS\BBS.LOG'
      columns+=("$(label_of "$build")")
      cp "$work/calls" "$work/calls-${#columns[@]}"
      cp "$work/instructions" "$work/instructions-${#columns[@]}"
    done
    if [ -n "$floor" ]; then
      options=(--journal zephalon.jnl)
      [ "$rooted" = root ] && options+=(--lock-root "$work/locks")
      count "$rooted" "$floor" "${options[@]}" "$log" "${lists[@]}"
      columns+=(floor)
      cp "$work/calls" "$work/calls-${#columns[@]}"
      cp "$work/instructions" "$work/instructions-${#columns[@]}"
    fi
    echo
    echo "$program, $([ "$rooted" = root ] && echo "beside one lock root" || echo "no lock root")"
    python3 - "$work" "${columns[@]}" <<'PY'
import sys
work, labels = sys.argv[1], sys.argv[2:]
calls = []
for k in range(1, len(labels) + 1):
    counts = {}
    for line in open(f"{work}/calls-{k}"):
        name, n = line.split()
        counts[name] = int(n)
    calls.append(counts)
names = sorted(set().union(*calls), key=lambda n: (-max(c.get(n, 0) for c in calls), n))
print("  %-18s" % "system call" + "".join("%12s" % label for label in labels))
for name in names:
    print("  %-18s" % name + "".join("%12d" % c.get(name, 0) for c in calls))
print("  %-18s" % "all" + "".join("%12d" % sum(c.values()) for c in calls))
instructions = [open(f"{work}/instructions-{k}").read().strip() for k in range(1, len(labels) + 1)]
print("  %-18s" % "instructions" + "".join("%12s" % (f"{int(i) / 1e6:.1f}M" if i else "?") for i in instructions))
PY
  done
done
