#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan and UBSan on) and runs each
# for a bounded time on its seed corpus, printing executions and crashes
# per target. Usage: scripts/fuzz.sh [seconds per target, default 30]
# Exits non-zero when a target crashed; the crashing inputs are kept in
# build-fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
build=${ZEPHALON_FUZZ_BUILD_DIR:-build-fuzz}

CXX=clang++ cmake -S . -B "$build" -G Ninja -DZEPHALON_FUZZ=ON -DZEPHALON_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for source in fuzz/*_fuzz.cc; do targets+=("$(basename "$source" .cc)"); done
cmake --build "$build" --target "${targets[@]}" >/dev/null

failed=0
printf '%-20s %12s %8s\n' target executions crashes
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  corpus="$build/corpus/$name"
  findings="$build/findings/$name"
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings" "fuzz/corpus/$name"
  log="$build/findings/$name.log"
  # New inputs go to the build's corpus; the seeds in fuzz/corpus stay as
  # they are.
  status=0
  "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$name" >"$log" 2>&1 || status=$?
  executions=$(grep -a 'stat::number_of_executed_units' "$log" | awk '{print $2}' | tail -1)
  crashes=$(find "$findings" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  if [ "$status" -ne 0 ] && [ "$crashes" -eq 0 ]; then crashes=1; fi
  printf '%-20s %12s %8s\n' "$name" "${executions:-0}" "$crashes"
  if [ "$crashes" -ne 0 ]; then
    failed=1
    grep -a -m1 -A12 'ERROR' "$log" >&2 || true
  fi
done
exit "$failed"
