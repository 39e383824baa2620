#!/usr/bin/env bash
# Installs what is needed and runs the whole test suite: a warning-free
# Release build (benchmarks compiled too, not run) in build/, then a Debug
# build under AddressSanitizer and UBSan in build-asan/. Each configure sets
# every option, so a build directory left by another command is put right.
# ZEPHALON_JOBS limits the parallel jobs (default: every core). The tests
# leave nothing behind on the machine: no account, no file outside this
# run's scratch directories.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
jobs=${ZEPHALON_JOBS:-$(nproc)}

# Everything the tests make (trees, journals, copies of the programs that
# other accounts may run, tmux sockets) goes in two directories of this run,
# removed at its end whatever the tests did: a crashed test leaves nothing.
# (No dot in their names: some tests give the programs host paths of the
# trees as DOS names.)
# The first is made like /tmp (root's, sticky, writable by all), so the
# tests' other accounts may work in it as they would in /tmp.
scratch=$(mktemp -d /tmp/zephalon-tests-XXXXXX)
memory=$(mktemp -d /dev/shm/zephalon-tests-XXXXXX 2>/dev/null || mktemp -d "$scratch/memory-XXXXXX")
trap 'rm -rf -- "$scratch" "$memory"' EXIT
chmod 1777 "$scratch" "$memory"
export TMPDIR=$scratch ZEPHALON_TEST_MEMORY=$memory

suite() {
  local build=$1
  shift
  cmake -S . -B "$build" -G Ninja -DZEPHALON_WERROR=ON -DZEPHALON_TESTS=ON -DZEPHALON_FUZZ=OFF "$@" >/dev/null
  cmake --build "$build" -j "$jobs"
  (cd "$build" && ctest --no-tests=error --output-on-failure -j "$jobs")
}
suite build -DCMAKE_BUILD_TYPE=Release -DZEPHALON_BENCH=ON -DZEPHALON_SANITIZE=OFF
suite build-asan -DCMAKE_BUILD_TYPE=Debug -DZEPHALON_BENCH=OFF -DZEPHALON_SANITIZE=ON
