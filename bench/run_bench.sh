#!/usr/bin/env bash
# Whole-run benchmark. For each size it builds two seeded trees, the
# project's own (upper-case host names, absolute log paths) and a lower-case
# one as a DOS emulator leaves it on Linux (relative log paths, numbered
# names), and on fresh copies of each times, interleaved, the real program
# (stdout to a file) and three floors:
#   plain     the same bytes read and written with plain buffered I/O;
#   design    the least I/O the file rules allow (design_floor);
#   design+j  the same with one flushed journal record per list.
# It prints the medians and the ratios, then peak memory, bytes sent to an
# 80x25 tmux pane, the sort's comparisons per second and the matching probes
# per list line on that tree, with checksums of the output and of the lists
# after the run, and the run's median time beside one dosemu2 lock root.
# `growth` varies areas, list lines and downloads each alone; `names` shows
# the matching work per line as distinct names grow.
#
#   bench/run_bench.sh [BUILD_DIR] [REPEATS] [PARTS...]
#
# BUILD_DIR is a Release build with -DZEPHALON_BENCH=ON (default
# build-perf); REPEATS defaults to 5; PARTS are small, medium, full, first,
# growth and names (default all of them). Every tree has the files.bak an
# earlier run leaves, as a BBS tree has after its first night, except in
# `first`: the full size on its first run, which creates 255 of them.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build-perf}" && pwd)
repeats=${2:-5}
shift $(( $# > 2 ? 2 : $# )) || true
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(small medium full first growth names)
program="$build/zephalon"
tree_bench="$build/bench/tree_bench"
design_floor="$build/bench/design_floor"
work=$(mktemp -d /tmp/zephalon-run-bench.XXXXXX)
socket="zephalon-bench-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

options() {
  case "$1" in
    small) echo "--downloads 500 --noise 6000 --areas 16 --lines 300 --backups" ;;
    medium) echo "--downloads 4000 --noise 50000 --areas 64 --lines 1000 --backups" ;;
    full) echo "--downloads 16373 --noise 200000 --areas 255 --lines 2000 --backups" ;;
    first) echo "--downloads 16373 --noise 200000 --areas 255 --lines 2000" ;;
    *) echo "unknown size $1" >&2; exit 2 ;;
  esac
}
tree_option() { if [ "$1" = lower ]; then echo --lower-case; fi; }

calc() { awk "BEGIN { printf \"%.9f\", $1 }"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The load average, and the share of time some task waited for I/O in the
# last 10 s (pressure stall information, where the kernel has it).
load() {
  local io
  io=$(awk '/^some/ { sub("avg10=", "", $2); print $2 "%" }' /proc/pressure/io 2>/dev/null || true)
  echo "$(cut -d' ' -f1-3 /proc/loadavg)${io:+, I/O stall $io}"
}

# The tree's log and every list in it, each once, as host paths inside it:
# the run rewrites a list at most once, however often its area comes.
log_of() { (cd "$1" && find . -maxdepth 2 -ipath ./logs/bbs.log | head -1); }
lists_of() { (cd "$1" && find . -iname files.bbs | sort); }

fresh_copy() {
  rm -rf "$work/run"
  cp -a "$1" "$work/run"
}

# Each measurement, on a fresh copy of tree $1, prints its seconds: the
# program and design_floor timed from outside alike, io_floor.py from inside
# (its interpreter's start is not I/O).
measure() {
  local base=$1 kind=$2 start end
  fresh_copy "$base"
  mapfile -t lists < <(lists_of "$work/run")
  local log
  log=$(log_of "$work/run")
  case "$kind" in
    run)
      start=$EPOCHREALTIME
      (cd "$work/run" && ZEPHALON_DRIVES="C=$work/run" ZEPHALON_DOSEMU2_LOCKS= "$program" 'C:\LOGS\BBS.LOG' >"$work/out.txt")
      end=$EPOCHREALTIME
      calc "$end - $start" ;;
    rooted)
      # The same run beside a dosemu2 lock root (in the same /tmp as the tree).
      rm -rf "$work/locks" && mkdir "$work/locks"
      start=$EPOCHREALTIME
      (cd "$work/run" && ZEPHALON_DRIVES="C=$work/run" ZEPHALON_DOSEMU2_LOCKS="$work/locks" "$program" 'C:\LOGS\BBS.LOG' >/dev/null)
      end=$EPOCHREALTIME
      calc "$end - $start" ;;
    plain) (cd "$work/run" && python3 "$here/io_floor.py" "$log" "${lists[@]}") ;;
    design | design_j)
      local journal=()
      [ "$kind" = design_j ] && journal=(--journal zephalon.jnl)
      start=$EPOCHREALTIME
      (cd "$work/run" && "$design_floor" "${journal[@]}" "$log" "${lists[@]}" >/dev/null)
      end=$EPOCHREALTIME
      calc "$end - $start" ;;
  esac
}

# Medians over $repeats rounds of the kinds given, on tree $1; the kinds
# take turns in a rotating order so that a slow spell of the machine falls
# on all of them alike. Prints one median per kind, in the order given.
medians() {
  local base=$1
  shift
  local kinds=("$@") n=$# round k
  declare -A samples=()
  for round in $(seq 0 $((repeats - 1))); do
    for k in $(seq 0 $((n - 1))); do
      local kind=${kinds[$(((k + round) % n))]}
      samples[$kind]+="$(measure "$base" "$kind") "
    done
  done
  for kind in "${kinds[@]}"; do printf '%s ' "$(tr ' ' '\n' <<<"${samples[$kind]}" | grep . | median)"; done
  echo
}

# The sort's comparisons per second on this tree's table (dots to a file),
# the plain lines x rows matching time, and the index's probes per line.
tree_figures() {
  ZEPHALON_BENCH_TREE="$1" "$tree_bench" --benchmark_filter='treeSort/dots_to_file|treeMatching' \
    --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
runs = {b["name"]: b for b in json.load(sys.stdin)["benchmarks"]}
plain = runs["treeMatching/plain_lines_x_rows/iterations:1"]
scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1}[plain["time_unit"]]
print(runs["treeSort/dots_to_file"]["comparisons/s"], plain["real_time"] * scale,
      runs["treeMatching/indexed"]["probes_per_line"])'
}

terminal_bytes() {
  fresh_copy "$1"
  : >"$work/pane.bytes"
  tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s bench \
    "cd '$work/run' && tmux wait-for go && ZEPHALON_DRIVES='C=$work/run' ZEPHALON_DOSEMU2_LOCKS= '$program' 'C:\\LOGS\\BBS.LOG'; tmux wait-for -S done; sleep 30"
  tmux -L "$socket" pipe-pane -t bench -o "cat >> '$work/pane.bytes'"
  tmux -L "$socket" wait-for -S go
  tmux -L "$socket" wait-for "done"
  sleep 0.2
  tmux -L "$socket" kill-server
  wc -c <"$work/pane.bytes"
}

# The bytes of the printed lines of the last checksummed run: its redirected
# output, CR LF, with the counter's values and the sort's dots in their last
# form only; what a terminal's history must hold.
printed_bytes() {
  python3 - "$work/out.txt" <<'PY'
import re, sys
lines = open(sys.argv[1], "rb").read().split(b"\r\n")
shown, block = [], None
for line in lines:
    if line.startswith(b"Analyzing ") or line.startswith(b"Sorting..."):
        block = []
    if block is None:
        shown.append(line)
        continue
    block.append(line)
    text = b"".join(block)
    if b"downloads found." in line:
        count = (re.findall(rb" (\d+) ", text) or [b""])[-1]
        shown.append(text.split(b"....")[0] + b".... " + count + b" downloads found. ")
        block = None
    elif b"done !" in line:
        shown.append(b"Sorting....done !")
        block = None
print(sum(len(line) + 2 for line in shown[:-1]))
PY
}

peak_mib() {
  fresh_copy "$1"
  (cd "$work/run" && ZEPHALON_DRIVES="C=$work/run" ZEPHALON_DOSEMU2_LOCKS= /usr/bin/time -v "$program" 'C:\LOGS\BBS.LOG' 2>&1 >/dev/null) |
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); printf "%.1f", $2 / 1024 }'
}

# Checksums of one run's stdout and of every list afterwards, in path order.
checksums() {
  fresh_copy "$1"
  (cd "$work/run" && ZEPHALON_DRIVES="C=$work/run" ZEPHALON_DOSEMU2_LOCKS= "$program" 'C:\LOGS\BBS.LOG' >"$work/out.txt")
  local lists
  lists=$(cd "$work/run" && find . -iname files.bbs | sort | xargs cat | sha256sum | cut -c1-16)
  echo "$(sha256sum <"$work/out.txt" | cut -c1-16) $lists"
}

echo "machine: $(nproc) cores, load $(load) at the start"
"$build/bench/machine_noise" "$work" | sed 's/^/  /'

sizes=()
for part in "${parts[@]}"; do
  case "$part" in small | medium | full | first) sizes+=("$part") ;; esac
done
if [ ${#sizes[@]} -gt 0 ]; then
  printf '\n%-7s %-6s %8s %8s %8s %8s %6s %6s %6s %8s %7s %7s %7s %10s %9s %7s %s\n' size tree run_s plain_s \
    design_s design_j_s /plain /des /des_j rooted_s peak_MB term_B term_x cmp_per_s plain_m_s probes \
    "stdout / lists sha256"
  for size in "${sizes[@]}"; do
    for tree in upper lower; do
      base="$work/base-$size-$tree"
      # shellcheck disable=SC2046
      python3 "$here/generate_tree.py" "$base" $(options "$size") $(tree_option "$tree")
      read -r run_s plain_s design_s design_j_s rooted_s < <(medians "$base" run plain design design_j rooted)
      printf '%-7s %-6s %8.3f %8.3f %8.3f %8.3f %6.2f %6.2f %6.2f %8.3f' "$size" "$tree" "$run_s" "$plain_s" \
        "$design_s" "$design_j_s" "$(calc "$run_s / $plain_s")" "$(calc "$run_s / $design_s")" \
        "$(calc "$run_s / $design_j_s")" "$rooted_s"
      if [ "$size" = first ]; then
        echo "   (the full tree again, before its first run)"
      else
        peak=$(peak_mib "$base")
        term=$(terminal_bytes "$base")
        read -r cmp_per_s plain_m_s probes < <(tree_figures "$base")
        sums=$(checksums "$base")
        printf ' %7s %7d %7.3f %10.3e %9.3f %7.2f %s\n' "$peak" "$term" "$(calc "$term / $(printed_bytes)")" \
          "$cmp_per_s" "$plain_m_s" "$probes" "$sums"
      fi
      rm -rf "$base"
    done
    echo "        (load $(load))"
  done
  cat <<'LEGEND'
run_s: median wall time of the program, stdout to a file; plain_s: plain buffered I/O of the same bytes;
design_s: the design floor; design_j_s: the design floor with a flushed journal record per list;
/plain, /des, /des_j: run_s over each floor (the target: /des_j <= 1.2); rooted_s: the run beside one
dosemu2 lock root (ZEPHALON_DOSEMU2_LOCKS, on the tree's file system); peak_MB: maximum resident set
(< 64); term_B: bytes the 80x25 tmux pane received (every line reaches its history); term_x: term_B
over the bytes of the printed lines, CR LF, counter and dots in their last form only (<= 1.1); cmp_per_s: sort comparisons per second,
dots to a file (>= 1e8); plain_m_s: the lines x rows matching the name index stands for; probes: the
index's lookups per list line; the checksums are of the run's stdout and of every list after it.
Every tree but `first` has its lists' files.bak from an earlier run; `first` creates them.
LEGEND
fi

for part in "${parts[@]}"; do
  [ "$part" = growth ] || continue
  # Each of areas, list lines and downloads varied alone around the medium
  # size, the trees of one series measured in turns like the kinds above.
  # step_ms is the added run time per added unit, level when the run grows
  # linearly; /des_j stays level too when it grows as its I/O does.
  printf '\n%-6s %-10s %6s %8s %10s %6s %12s\n' tree varied value run_s design_j_s /des_j step_ms
  for tree in upper lower; do
    for varied in areas lines downloads; do
      case "$varied" in
        areas) values=(32 64 128 255) ;;
        lines) values=(500 1000 2000 4000) ;;
        downloads) values=(2000 4000 8000 16000) ;;
      esac
      n=${#values[@]}
      for i in $(seq 0 $((n - 1))); do
        declare -A point=([downloads]=4000 [areas]=64 [lines]=1000)
        point[$varied]=${values[$i]}
        # shellcheck disable=SC2046
        python3 "$here/generate_tree.py" "$work/growth-$i" --downloads "${point[downloads]}" --noise 50000 \
          --areas "${point[areas]}" --lines "${point[lines]}" --backups $(tree_option "$tree")
      done
      declare -A runs=() floors=()
      for round in $(seq 0 $((repeats - 1))); do
        for k in $(seq 0 $((n - 1))); do
          i=$(((k + round) % n))
          if (((k + round) % 2)); then
            runs[$i]+="$(measure "$work/growth-$i" run) "
            floors[$i]+="$(measure "$work/growth-$i" design_j) "
          else
            floors[$i]+="$(measure "$work/growth-$i" design_j) "
            runs[$i]+="$(measure "$work/growth-$i" run) "
          fi
        done
      done
      previous_value="" previous_run=""
      for i in $(seq 0 $((n - 1))); do
        value=${values[$i]}
        run_s=$(tr ' ' '\n' <<<"${runs[$i]}" | grep . | median)
        design_j_s=$(tr ' ' '\n' <<<"${floors[$i]}" | grep . | median)
        step="-"
        if [ -n "$previous_value" ]; then
          step=$(printf '%.4f' "$(calc "1000 * ($run_s - $previous_run) / ($value - $previous_value)")")
        fi
        printf '%-6s %-10s %6d %8.3f %10.3f %6.2f %12s\n' "$tree" "$varied" "$value" "$run_s" "$design_j_s" \
          "$(calc "$run_s / $design_j_s")" "$step"
        previous_value=$value previous_run=$run_s
        rm -rf "$work/growth-$i"
      done
    done
  done
  echo "        (around downloads 4,000, noise 50,000, areas 64, lines 1,000; load $(load))"
done

for part in "${parts[@]}"; do
  [ "$part" = names ] || continue
  printf '\n%-9s %15s %15s %12s\n' names probes/line shared_start ns/line
  "$build/bench/hot_paths_bench" --benchmark_filter='matchingAmongNumberedNames' --benchmark_format=json 2>/dev/null |
    python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    print("%-9s %15.2f %15.1f %12.1f" % (b["name"].split("/")[1], b["probes_per_line"],
          b["shared_start_names_per_line"], 1e9 / b["items_per_second"]))'
  echo "        (numbered names; shared_start: the names sharing a line's first four bytes)"
done
echo
echo "load $(load) at the end"
