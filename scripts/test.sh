#!/usr/bin/env bash
# Installs what is needed and runs the whole test suite: a warning-free
# Release build (benchmarks compiled too, not run) in build/, then a Debug
# build under AddressSanitizer and UBSan in build-asan/. Each configure sets
# every option, so a build directory left by another command is put right.
# ZEPHALON_JOBS limits the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
jobs=${ZEPHALON_JOBS:-$(nproc)}

suite() {
  local build=$1
  shift
  cmake -S . -B "$build" -G Ninja -DZEPHALON_WERROR=ON -DZEPHALON_TESTS=ON -DZEPHALON_FUZZ=OFF "$@" >/dev/null
  cmake --build "$build" -j "$jobs"
  (cd "$build" && ctest --no-tests=error --output-on-failure -j "$jobs")
}
suite build -DCMAKE_BUILD_TYPE=Release -DZEPHALON_BENCH=ON -DZEPHALON_SANITIZE=OFF
suite build-asan -DCMAKE_BUILD_TYPE=Debug -DZEPHALON_BENCH=OFF -DZEPHALON_SANITIZE=ON
