#!/usr/bin/env bash
# Compares what two builds of the programs write, file by file: every
# write, pwrite64, ftruncate, lseek, fdatasync and fsync, as strace sees
# them, on copies of the same trees (the shipped sample, and generated
# trees with and without the backups of an earlier run). The journal's own
# files are left out (their records are the journal's business), and so
# are the syncs of directories, which are only counted: the lists, the
# backups and the log must show the very same calls in the same order.
#
#   bench/write_pattern.sh OLD_BUILD_DIR NEW_BUILD_DIR
#
# Each build dir holds zephalon and zephalon2. Exits 1 when a file differs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/zephalon-write-pattern.XXXXXX)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/trees/sample" "$work/trees/first" "$work/trees/later"
cp -r "$here/../samples/bbs/." "$work/trees/sample"
python3 "$here/generate_tree.py" "$work/trees/first" --downloads 2000 --noise 20000 --areas 24 --lines 600 >/dev/null
python3 "$here/generate_tree.py" "$work/trees/later" --downloads 2000 --noise 20000 --areas 24 --lines 600 --backups \
  >/dev/null

trace() {  # build program tree -> the trace, paths relative to the copy
  local build=$1 program=$2 tree=$3 copy="$work/run/$1-$2-$3"
  rm -rf "$copy" && mkdir -p "$copy" && cp -r "$work/trees/$tree/." "$copy/tree"
  (cd "$copy/tree" && ZEPHALON_DRIVES="C=$copy/tree" ZEPHALON_JOURNAL="$copy/journal" \
    strace -ff -ttt -qq -y -s 0 -e trace=write,pwrite64,ftruncate,lseek,fdatasync,fsync -o "$copy/strace" \
    "${!build}/$program" 'LOGS\BBS.LOG' >/dev/null 2>&1) || true
  python3 - "$copy" <<'PY'
import collections, glob, os, re, sys
copy = sys.argv[1]
calls = collections.OrderedDict()
directories = 0
# One trace per thread (no call split in two), merged by the time each began.
lines = []
for name in glob.glob(copy + "/strace.*"):
    for line in open(name):
        m = re.match(r"(\d+\.\d+)\s+(\w+)\((\d+)<([^>]*)>(.*)\)\s+=\s+(-?\d+)", line)
        if m:
            lines.append((float(m.group(1)),) + m.groups()[1:])
lines.sort(key=lambda call: call[0])
for _, name, _, path, rest, result in lines:
    if not path.startswith(copy + "/"):
        continue
    path = path[len(copy) + 1:]
    if path.startswith("journal"):
        continue
    if name in ("fsync", "fdatasync") and os.path.isdir(copy + "/" + path):
        directories += 1
        continue
    rest = re.sub(r'^, ""\.\.\.', "", rest)
    calls.setdefault(path, []).append(f"{name}({rest.strip(', ')}) = {result}")
with open(copy + "/calls", "w") as out:
    for path, seq in calls.items():
        out.write(f"{path}: {len(seq)} calls\n")
        for call in seq:
            out.write(f"  {call}\n")
print(directories)
PY
}

status=0
for program in zephalon zephalon2; do
  for tree in sample first later; do
    old_dirs=$(trace old "$program" "$tree")
    new_dirs=$(trace new "$program" "$tree")
    a="$work/run/old-$program-$tree/calls" b="$work/run/new-$program-$tree/calls"
    files=$(grep -c ': [0-9]* calls$' "$b" || true)
    if cmp -s "$a" "$b"; then
      verdict="the same"
    else
      verdict="DIFFERENT"
      status=1
      diff "$a" "$b" | head -20
    fi
    echo "$program | $tree | files written $files | calls on them $verdict | directory syncs $old_dirs -> $new_dirs"
  done
done
exit $status
