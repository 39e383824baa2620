#!/usr/bin/env bash
# Reproduces the reliability figures: the fault campaign by kind, signals
# at random points of real runs, runs killed outright, kills at every call
# and power cuts at every point of a small run, a disk kept full by
# another process, two runs at once, sharing with dosemu2 (races, killed
# runs, a guard held for ever), a root run against the BBS account's
# attacks, the fuzz targets, the bad inputs, and a
# 1 GiB log measured once.
# Usage: scripts/reliability.sh [fuzz seconds per target, default 30]
# Environment: ZEPHALON_SIGNAL_RUNS (default 300), ZEPHALON_KILL_RUNS
# (default 200), ZEPHALON_TWO_RUN_TRIALS (default 500), ZEPHALON_KILL_STRIDE
# (default 1: the recovery killed at every call), ZEPHALON_BIG_LOG=0
# to skip the 1 GiB log.
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${1:-30}
build=${ZEPHALON_BUILD_DIR:-build-reliability}
export ZEPHALON_SIGNAL_RUNS=${ZEPHALON_SIGNAL_RUNS:-300}
export ZEPHALON_KILL_RUNS=${ZEPHALON_KILL_RUNS:-200}
export ZEPHALON_TWO_RUN_TRIALS=${ZEPHALON_TWO_RUN_TRIALS:-500}
export ZEPHALON_KILL_STRIDE=${ZEPHALON_KILL_STRIDE:-1}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEPHALON_WERROR=ON >/dev/null
cmake --build "$build" --target zephalon zephalon2 e2e_tests >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "## Faults injected through the host seam (every call of the kind in a realistic run)"
"$build/tests/e2e_tests" --gtest_filter='*FaultCampaign*' >"$out/faults.txt" 2>&1 || { cat "$out/faults.txt"; exit 1; }
echo "| program | fault | points tried | ended by the error | lists not as before | wrong after running again |"
echo "|---|---|---|---|---|---|"
grep '^fault campaign |' "$out/faults.txt" |
  awk -F' \\| ' '{sub("points ","",$4); sub("ended by the error ","",$5); sub("lists not as before ","",$6);
                  sub("lists wrong after running again ","",$7);
                  print "| " $2 " | " $3 " | " $4 " | " $5 " | " $6 " | " $7 " |"}'

# A section of figures: the title, the tests (a gtest filter), and the
# pattern of the lines they print.
figures() {
  local title=$1 filter=$2 pattern=$3 file="$out/$2.txt"
  echo
  echo "## $title"
  "$build/tests/e2e_tests" --gtest_filter="$filter" >"$file" 2>&1 || { cat "$file"; exit 1; }
  grep -E "$pattern" "$file" | sed 's/^/- /'
  if grep -q '\[  SKIPPED \]' "$file"; then echo "- skipped here"; fi
}
figures "Signals (SIGINT, SIGTERM, SIGHUP in turn)" 'Interruption.*' '^(interruption in-process|real signals) \|'
figures "Runs killed outright (SIGKILL at random points), then an ordinary run of the same log" \
  'CrashRecovery.*' '^crash recovery \|'
figures "Killed at every call of a small run, and its recovery killed at every call of its work" \
  'KillPoints.*' '^kill points \|'
figures "A power cut at every point of a small run, each state followed by the next run" 'PowerCut.*' '^power cut \|'
figures "The BBS lists an upload once a run was killed at any call" 'CrashCases.*' '^upload after a kill \|'
figures "A disk that another process keeps full (a tmpfs, mounted as root)" 'DiskFull.*' '^disk full'
figures "Two runs at once over one tree" 'TwoRunsAtOnce.*' '^two runs at once'

echo
echo "## Sharing with dosemu2 (both lock schemes)"
"$build/tests/e2e_tests" --gtest_filter='SharingEndToEnd.*' >"$out/sharing.txt" 2>&1 || { cat "$out/sharing.txt"; exit 1; }
grep -E '^(race|killed runs|guard held for ever) \|' "$out/sharing.txt" | sed 's/^/- /'

figures "A root run against a tree the BBS account owns (as root only)" '*Security*' \
  '^(raced files.bak|FIFOs swapped in|directory flock of the BBS account) \|'

echo
echo "## Bad input"
"$build/tests/e2e_tests" --gtest_filter='BadInput.*' >"$out/bad.txt" 2>&1 || { cat "$out/bad.txt"; exit 1; }
result() { if grep -q "SKIPPED \] BadInput.$1" "$out/bad.txt"; then echo "skipped here"; else echo "passes"; fi; }
cat <<TABLE
| input | what it gives | test |
|---|---|---|
| a log of one 100 MB line | "An internal error has occurred !" (5), status 255, lists untouched, under 64 MB resident | $(result ALogOfOneHugeLine) |
| a log of binary garbage | only its download lines counted, status 0 | $(result ALogOfBinaryGarbage) |
| NUL-filled lists | NULs dropped, every entry kept; a list of NULs alone becomes one empty line | $(result NulFilledLists) |
| FILES.BBS a directory, a FIFO, a dangling link | "File ... not found !", passed over, left as is; the FIFO is never opened | $(result AListThatIsADirectory) |
| a read-only FILES.BBS | backed up, then "Unidentified error" (75), status 255, list untouched, later areas untouched | $(result AReadOnlyList) |
| a read-only directory (no files.bak) | "Sorry pal, I can't lock a file !" (70, read-only mount), status 255, list untouched | $(result ADirectoryWhereTheBackup) |
| paths with .. above a drive's root | "File ... not found !"; nothing outside the drive is read or written | $(result PathsWithDotDot) |
TABLE

if [ "${ZEPHALON_BIG_LOG:-1}" != 0 ]; then
  echo
  echo "## A 1 GiB log (measured once, not part of CI)"
  tree="$out/big"
  mkdir -p "$tree/FILES/UTIL"
  printf 'FOO.ZIP  A fine archiver\r\n' >"$tree/FILES/UTIL/FILES.BBS"
  # 8 MiB of ordinary lines with one download, repeated to 1 GiB.
  python3 - "$tree/BBS.LOG" <<'PY'
import sys
line = b"# 12 Mar 10:11:12 MAX  Caller on-line, nothing sent yet, just talk\r\n"
block = line * (8 * 1024 * 1024 // len(line))
download = b"+ 12 Mar 10:11:12 BINK Sent-Z/32 C:\\FILES\\UTIL\\FOO.ZIP\r\n"
with open(sys.argv[1], "wb") as log:
    for _ in range(128):
        log.write(block + download)
PY
  truncate -s 1G "$tree/SPARSE.LOG"
  for log in BBS.LOG SPARSE.LOG; do
    size=$(stat -c %s "$tree/$log")
    /usr/bin/time -f '%e %M' -o "$out/time" env ZEPHALON_DRIVES="C=$tree" \
      bash -c "cd '$tree' && exec '$PWD/$build/zephalon' $log" >"$out/run" || true
    read -r seconds kilobytes <"$out/time"
    echo "- $log ($size bytes): $(tr -d '\r' <"$out/run" | grep -E 'downloads found|Finished|error' | head -2 | tr '\n' ' ')| ${seconds} s, ${kilobytes} KB resident"
  done
  echo "- list after the runs: $(tr -d '\r' <"$tree/FILES/UTIL/FILES.BBS")"
fi

echo
echo "## Fuzz targets ($fuzz_seconds s each)"
bash scripts/fuzz.sh "$fuzz_seconds"
