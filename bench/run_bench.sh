#!/usr/bin/env bash
# Whole-run benchmark. For each size it builds two seeded trees, the
# project's own (upper-case host names, absolute log paths) and a lower-case
# one as a DOS emulator leaves it on Linux (relative log paths, numbered
# names), and on fresh copies of each times, interleaved, both programs
# (stdout to a file) without a lock root and beside one, and the floors:
#   design_j   the least I/O the file rules allow with one flushed journal
#              record per list (design_floor --journal), against the runs
#              without a root;
#   design_jl  the same with the least work of dosemu2's lock directories
#              in a root of its own (--lock-root), against the runs beside
#              one (ZEPHALON_DOSEMU2_LOCKS, on the tree's file system);
#   plain      the same bytes read and written with plain buffered I/O;
#   design     the design floor without the journal.
# A run and its floor are timed one after the other, in an order that
# alternates, and their ratio is taken for that pair: the table gives the
# median of the ratios beside the medians of the times. It adds the
# checksums of the output and of the lists after the run, then, for
# zephalon, peak memory, bytes sent to an 80x25 tmux pane, the sort's
# comparisons per second and the matching probes per list line on that
# tree. `growth` varies areas, list lines and downloads each alone; `names`
# shows the matching work per line as distinct names grow.
#
#   bench/run_bench.sh [BUILD_DIR] [REPEATS] [PARTS...]
#
# BUILD_DIR is a Release build with -DZEPHALON_BENCH=ON (default
# build-perf); REPEATS defaults to 5; PARTS are small, medium, full, first,
# growth and names (default all of them). Every tree has the files.bak an
# earlier run leaves, as a BBS tree has after its first night, except in
# `first`: the full size on its first run, which creates 255 of them.
# ZEPHALON_BENCH_FLOOR names another design_floor, to time an older build
# against the same floors.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build-perf}" && pwd)
repeats=${2:-5}
shift $(( $# > 2 ? 2 : $# )) || true
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(small medium full first growth names)
programs=(zephalon zephalon2)
tree_bench="$build/bench/tree_bench"
design_floor=${ZEPHALON_BENCH_FLOOR:-$build/bench/design_floor}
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

# A copy made just now has directories changed within the file system's
# clock grain (50 ms here), whose listings a run may not keep; a BBS's tree
# was not changed in the moment before its run, so the copy settles first.
fresh_copy() {
  rm -rf "$work/run"
  cp -a "$1" "$work/run"
  sleep 0.1
}

# Each measurement, on a fresh copy of tree $1, prints its seconds: the
# programs and design_floor timed from outside alike, io_floor.py from
# inside (its interpreter's start is not I/O). A kind is a program's name,
# alone or with "+root", or a floor's. Beside a root, the root is new and
# empty, in the same /tmp as the tree. The first run of each kind on a tree
# leaves the checksums of its output and of its lists in $work/sums-KIND.
measure() {
  local base=$1 kind=$2 start end locks=() log
  fresh_copy "$base"
  mapfile -t lists < <(lists_of "$work/run")
  log=$(log_of "$work/run")
  case "$kind" in
    *+root | design_jl) rm -rf "$work/locks" && mkdir "$work/locks" && locks=("$work/locks") ;;
  esac
  case "$kind" in
    zephalon* )
      start=$EPOCHREALTIME
      (cd "$work/run" && ZEPHALON_DRIVES="C=$work/run" ZEPHALON_DOSEMU2_LOCKS="${locks[*]}" \
        "$build/${kind%+root}" 'C:\LOGS\BBS.LOG' >"$work/out-$kind.txt")
      end=$EPOCHREALTIME
      [ -e "$work/sums-$kind" ] || checksums "$kind" >"$work/sums-$kind"
      calc "$end - $start" ;;
    plain) (cd "$work/run" && python3 "$here/io_floor.py" "$log" "${lists[@]}") ;;
    design | design_j | design_jl)
      local options=()
      [ "$kind" = design ] || options=(--journal zephalon.jnl)
      [ "$kind" = design_jl ] && options+=(--lock-root "$work/locks")
      start=$EPOCHREALTIME
      (cd "$work/run" && "$design_floor" "${options[@]}" "$log" "${lists[@]}" >/dev/null)
      end=$EPOCHREALTIME
      calc "$end - $start" ;;
  esac
}

# Checksums of the last run of kind $1: its stdout and every list after it,
# in path order.
checksums() {
  local lists
  lists=$(cd "$work/run" && find . -iname files.bbs | sort | xargs cat | sha256sum | cut -c1-16)
  echo "$(sha256sum <"$work/out-$1.txt" | cut -c1-16) $lists"
}

# The run of each program without a root against design_j, and beside one
# against design_jl, and the plain and design floors alone.
pairs=(zephalon:design_j zephalon2:design_j zephalon+root:design_jl zephalon2+root:design_jl plain design)

# $repeats rounds of the pairs on tree $1; the pairs take turns in an order
# that rotates from round to round, and a pair's two kinds swap places
# every other round, so that a slow spell of the machine falls on all of
# them alike. Leaves in `samples` the seconds of each kind, and in `ratios`
# each pair's run over its floor, round by round.
declare -A samples ratios
measure_rounds() {
  local base=$1 n=${#pairs[@]} round k pair first second a b
  samples=() ratios=()
  rm -f "$work"/sums-*
  for round in $(seq 0 $((repeats - 1))); do
    for k in $(seq 0 $((n - 1))); do
      pair=${pairs[$(((k + round) % n))]}
      first=${pair%%:*} second=${pair#*:}
      if [ "$first" = "$second" ]; then
        samples[$first]+="$(measure "$base" "$first") "
        continue
      fi
      if ((round % 2)); then
        b=$(measure "$base" "$second") a=$(measure "$base" "$first")
      else
        a=$(measure "$base" "$first") b=$(measure "$base" "$second")
      fi
      samples[$first]+="$a " samples[$second]+="$b "
      ratios[$first]+="$(calc "$a / $b") "
    done
  done
}
median_of() { tr ' ' '\n' <<<"$1" | grep . | median; }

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
    "cd '$work/run' && tmux wait-for go && ZEPHALON_DRIVES='C=$work/run' ZEPHALON_DOSEMU2_LOCKS= '$build/zephalon' 'C:\\LOGS\\BBS.LOG'; tmux wait-for -S done; sleep 30"
  tmux -L "$socket" pipe-pane -t bench -o "cat >> '$work/pane.bytes'"
  tmux -L "$socket" wait-for -S go
  tmux -L "$socket" wait-for "done"
  sleep 0.2
  tmux -L "$socket" kill-server
  wc -c <"$work/pane.bytes"
}

# The bytes of the printed lines of zephalon's last run: its redirected
# output, CR LF, with the counter's values and the sort's dots in their last
# form only; what a terminal's history must hold.
printed_bytes() {
  python3 - "$work/out-zephalon.txt" <<'PY'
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
  (cd "$work/run" && ZEPHALON_DRIVES="C=$work/run" ZEPHALON_DOSEMU2_LOCKS='' /usr/bin/time -v "$build/zephalon" 'C:\LOGS\BBS.LOG' 2>&1 >/dev/null) |
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); printf "%.1f", $2 / 1024 }'
}

echo "machine: $(nproc) cores, load $(load) at the start"
"$build/bench/machine_noise" "$work" | sed 's/^/  /'

sizes=()
for part in "${parts[@]}"; do
  case "$part" in small | medium | full | first) sizes+=("$part") ;; esac
done
# One row of the times for program $1 on the tree just measured: its runs
# without a root and beside one against their floors, and its checksums.
times_row() {
  local program=$1 sums rooted
  sums=$(cat "$work/sums-$program")
  rooted=$(cat "$work/sums-$program+root")
  [ "$rooted" = "$sums" ] || sums="$sums (beside a root: $rooted)"
  printf '%-7s %-6s %-9s %7.3f %8.3f %6.2f %7.3f %8.3f %7.2f  %s\n' "$size" "$tree" "$program" \
    "$(median_of "${samples[$program]}")" "$(median_of "${samples[design_j]}")" "$(median_of "${ratios[$program]}")" \
    "$(median_of "${samples[$program+root]}")" "$(median_of "${samples[design_jl]}")" \
    "$(median_of "${ratios[$program+root]}")" "$sums"
}

# One row of zephalon's other figures on tree $1, just measured.
figures_row() {
  local base=$1 run_s plain_s design_s peak term cmp_per_s plain_m_s probes
  run_s=$(median_of "${samples[zephalon]}")
  plain_s=$(median_of "${samples[plain]}")
  design_s=$(median_of "${samples[design]}")
  printf '%-7s %-6s %8.3f %8.3f %6.2f %6.2f' "$size" "$tree" "$plain_s" "$design_s" "$(calc "$run_s / $plain_s")" \
    "$(calc "$run_s / $design_s")"
  if [ "$size" = first ]; then
    echo "   (the full tree again, before its first run)"
    return
  fi
  peak=$(peak_mib "$base")
  term=$(terminal_bytes "$base")
  read -r cmp_per_s plain_m_s probes < <(tree_figures "$base")
  printf ' %7s %7d %7.3f %10.3e %9.3f %7.2f\n' "$peak" "$term" "$(calc "$term / $(printed_bytes)")" "$cmp_per_s" \
    "$plain_m_s" "$probes"
}

if [ ${#sizes[@]} -gt 0 ]; then
  figures=$work/figures.txt
  printf '%-7s %-6s %8s %8s %6s %6s %7s %7s %7s %10s %9s %7s\n' size tree plain_s design_s /plain /des peak_MB \
    term_B term_x cmp_per_s plain_m_s probes >"$figures"
  printf '\n%-7s %-6s %-9s %7s %8s %6s %7s %8s %7s  %s\n' size tree program run_s des_j_s /des_j root_s \
    des_jl_s /des_jl "stdout / lists sha256"
  for size in "${sizes[@]}"; do
    for tree in upper lower; do
      base="$work/base-$size-$tree"
      # shellcheck disable=SC2046
      python3 "$here/generate_tree.py" "$base" $(options "$size") $(tree_option "$tree")
      measure_rounds "$base"
      for program in "${programs[@]}"; do times_row "$program"; done
      figures_row "$base" >>"$figures"
      rm -rf "$base"
    done
    echo "        (load $(load))"
  done
  cat <<'LEGEND'
run_s: median wall time of the program, stdout to a file, without a lock root; des_j_s: the design
floor with a flushed journal record per list; /des_j: the median of run_s over des_j_s, pair by pair
(the target: <= 1.2); root_s: the run beside one dosemu2 lock root (ZEPHALON_DOSEMU2_LOCKS, new and
on the tree's file system); des_jl_s: the floor with a journal and the least work of the lock
directories in such a root; /des_jl: root_s over des_jl_s, pair by pair. The checksums are of the
run's stdout and of every list after it; a run beside a root that differs shows its own.
LEGEND
  echo
  cat "$figures"
  cat <<'LEGEND'
zephalon only. plain_s: plain buffered I/O of the same bytes; design_s: the design floor without the
journal; /plain, /des: run_s over each (medians); peak_MB: maximum resident set (< 64); term_B: bytes
the 80x25 tmux pane received (every line reaches its history); term_x: term_B over the bytes of the
printed lines, CR LF, counter and dots in their last form only (<= 1.1); cmp_per_s: sort comparisons
per second, dots to a file (>= 1e8); plain_m_s: the lines x rows matching the name index stands for;
probes: the index's lookups per list line. Every tree but `first` has its lists' files.bak from an
earlier run; `first` creates them.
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
            runs[$i]+="$(measure "$work/growth-$i" zephalon) "
            floors[$i]+="$(measure "$work/growth-$i" design_j) "
          else
            floors[$i]+="$(measure "$work/growth-$i" design_j) "
            runs[$i]+="$(measure "$work/growth-$i" zephalon) "
          fi
        done
      done
      previous_value="" previous_run=""
      for i in $(seq 0 $((n - 1))); do
        value=${values[$i]}
        run_s=$(median_of "${runs[$i]}")
        design_j_s=$(median_of "${floors[$i]}")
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
