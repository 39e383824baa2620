#!/usr/bin/env bash
# Installs what building and running need, builds the programs alone in
# their own build directory (build-try), and runs zephalon on the sample BBS
# tree (copied to a temporary directory, so the shipped sample stays as it is).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZEPHALON_TRY_BUILD_DIR:-build-try}
bash scripts/install-deps.sh build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEPHALON_TESTS=OFF -DZEPHALON_BENCH=OFF \
  -DZEPHALON_FUZZ=OFF -DZEPHALON_SANITIZE=OFF >/dev/null
cmake --build "$build" >/dev/null
program=$PWD/$build/zephalon
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r samples/bbs "$work/bbs"
cd "$work/bbs"
echo "== zephalon LOGS\\BBS.LOG, in a copy of samples/bbs mapped as drive C:"
ZEPHALON_DRIVES="C=$work/bbs" "$program" 'LOGS\BBS.LOG'
echo "== FILES.BBS of each area afterwards"
for list in $(find . -iname files.bbs | sort); do
  echo "-- $list"
  cat "$list"
done
