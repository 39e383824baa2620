#!/usr/bin/env bash
# Whole-run benchmark: builds seeded trees at three sizes, runs the real
# program on a fresh copy of each (stdout to a file, then on an 80x25 tmux
# pane), and prints the median wall time against the I/O floor measured in
# the same run, the median wall time with one dosemu2 lock root, peak
# memory, bytes sent to the terminal, and the sort's comparisons per second
# on that run's table.
#
#   bench/run_bench.sh [BUILD_DIR] [REPEATS] [SIZES...]
#
# BUILD_DIR is a Release build with -DZEPHALON_BENCH=ON (default
# build-perf); SIZES are small, medium and full (default all three).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build-perf}" && pwd)
repeats=${2:-5}
shift $(( $# > 2 ? 2 : $# )) || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(small medium full)
program="$build/zephalon"
tree_bench="$build/bench/tree_bench"
work=$(mktemp -d /tmp/zephalon-run-bench.XXXXXX)
socket="zephalon-bench-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

options() {
  case "$1" in
    small) echo "--downloads 500 --noise 6000 --areas 16 --lines 300" ;;
    medium) echo "--downloads 4000 --noise 50000 --areas 64 --lines 1000" ;;
    full) echo "--downloads 16373 --noise 200000 --areas 255 --lines 2000" ;;
    *) echo "unknown size $1" >&2; exit 2 ;;
  esac
}

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.9f\", $1 }"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Every list the run visits, in its order: the area that stands twice in
# the sorted order (A000, around its subdirectory M) is visited twice.
lists_of() {
  local tree=$1
  (cd "$tree" && find FILES -name FILES.BBS | sort)
  [ -d "$tree/FILES/A000/M" ] && echo FILES/A000/FILES.BBS
  true
}

fresh_copy() {
  rm -rf "$work/run"
  cp -a "$1" "$work/run"
}

printf '%-7s %9s %9s %6s %8s %9s %9s %9s %8s %12s %10s %10s\n' size run_s floor_s ratio dots_s ratio_x root_s peak_MiB term_B cmp_per_s tmux_s plain_s
for size in "${sizes[@]}"; do
  base="$work/base-$size"
  # shellcheck disable=SC2046
  python3 "$here/generate_tree.py" "$base" $(options "$size")
  mapfile -t lists < <(lists_of "$base")

  runs=() floors=() rooted=()
  for _ in $(seq "$repeats"); do
    fresh_copy "$base"
    start=$(now)
    (cd "$work/run" && ZEPHALON_DRIVES="C=$work/run" ZEPHALON_DOSEMU2_LOCKS= "$program" 'C:\LOGS\BBS.LOG' >"$work/out.txt")
    runs+=("$(calc "$(now) - $start")")
    fresh_copy "$base"
    floors+=("$(cd "$work/run" && python3 "$here/io_floor.py" LOGS/BBS.LOG "${lists[@]}")")
    # The same run beside a dosemu2 lock root (in the same /tmp as the tree).
    fresh_copy "$base"
    rm -rf "$work/locks" && mkdir "$work/locks"
    start=$(now)
    (cd "$work/run" && ZEPHALON_DRIVES="C=$work/run" ZEPHALON_DOSEMU2_LOCKS="$work/locks" "$program" 'C:\LOGS\BBS.LOG' >/dev/null)
    rooted+=("$(calc "$(now) - $start")")
  done
  run_s=$(printf '%s\n' "${runs[@]}" | median)
  floor_s=$(printf '%s\n' "${floors[@]}" | median)
  root_s=$(printf '%s\n' "${rooted[@]}" | median)

  fresh_copy "$base"
  peak_kib=$(cd "$work/run" && ZEPHALON_DRIVES="C=$work/run" ZEPHALON_DOSEMU2_LOCKS= /usr/bin/time -v "$program" 'C:\LOGS\BBS.LOG' 2>&1 >/dev/null |
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }')

  # The sort of this run's table, timed in-process: with its dots to a
  # file, and with no console work, whose difference is the dots' time.
  sort_json="$work/sort.json"
  ZEPHALON_BENCH_TREE="$base" "$tree_bench" --benchmark_filter='treeSort|treeMatching/plain' \
    --benchmark_format=json >"$sort_json" 2>/dev/null
  read -r sort_dots_s sort_quiet_s cmp_per_s plain_s < <(python3 - "$sort_json" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def seconds(name):
    b = runs[name]
    return b["real_time"] * {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1}[b["time_unit"]]
print(seconds("treeSort/dots_to_file"), seconds("treeSort/without_dots"),
      runs["treeSort/dots_to_file"]["comparisons/s"], seconds("treeMatching/plain_lines_x_rows/iterations:1"))
PY
)
  dots=$(python3 -c "import sys; d=open(sys.argv[1],'rb').read(); i=d.find(b'Sorting...'); j=d.find(b'done !'); print(d[i:j].count(b'.') - 3)" "$work/out.txt")
  dots_s=$(calc "$sort_dots_s - $sort_quiet_s")

  # The same run on a real terminal: the bytes tmux receives from the pane.
  fresh_copy "$base"
  : >"$work/pane.bytes"
  tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s bench \
    "cd '$work/run' && tmux wait-for go && s=\$(date +%s.%N) && ZEPHALON_DRIVES='C=$work/run' ZEPHALON_DOSEMU2_LOCKS= '$program' 'C:\\LOGS\\BBS.LOG'; e=\$(date +%s.%N); awk \"BEGIN { print \$e - \$s }\" > '$work/tmux.time'; tmux wait-for -S done; sleep 30"
  tmux -L "$socket" pipe-pane -t bench -o "cat >> '$work/pane.bytes'"
  tmux -L "$socket" wait-for -S go
  tmux -L "$socket" wait-for done
  sleep 0.2
  tmux -L "$socket" kill-server
  term_bytes=$(wc -c <"$work/pane.bytes")
  tmux_s=$(cat "$work/tmux.time")

  ratio=$(calc "$run_s / $floor_s")
  ratio_x=$(calc "($run_s - $dots_s) / $floor_s")
  printf '%-7s %9.3f %9.3f %6.2f %8.4f %9.2f %9.3f %9.1f %8d %12.3e %10.3f %10.3f\n' "$size" "$run_s" "$floor_s" "$ratio" \
    "$dots_s" "$ratio_x" "$root_s" "$(calc "$peak_kib / 1024")" "$term_bytes" "$cmp_per_s" "$tmux_s" "$plain_s"
  echo "        ($dots comparisons in the redirected output)"
done
cat <<'LEGEND'
run_s: median wall time, stdout to a file; floor_s: median time to read the log twice and copy every
visited list to files.bak and back with plain buffered I/O; ratio = run_s / floor_s; dots_s: time the
sort spends on its dots; ratio_x = (run_s - dots_s) / floor_s, the target figure (<= 2);
root_s: median wall time of the same run with one dosemu2 lock root (ZEPHALON_DOSEMU2_LOCKS);
peak_MiB: maximum resident set; term_B: bytes sent to the 80x25 tmux pane (< 64 KiB);
cmp_per_s: sort comparisons per second, dots to a file (>= 1e8); tmux_s: wall time on the pane;
plain_s: the plain every-line-against-every-row matching that the name index replaces.
LEGEND
