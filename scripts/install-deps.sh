#!/usr/bin/env bash
# Installs on Debian 12 (as root) what one use of ZEPHALON needs, skipping
# what is there already. Usage: install-deps.sh GROUP...
#   build    building and running the programs (scripts/try.sh)
#   test     the test suite on top of that: test and benchmark libraries,
#            libvterm, clang for the fuzz targets, tmux, the manual page
#            tools, systemd-analyze for the nightly job's units
#            (scripts/test.sh)
#   package  the Debian packaging tools on top of build (scripts/package.sh),
#            and systemd for the installed package's check
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 build|test|package..." >&2; exit 2; }
packages=()
for group in "$@"; do
  case $group in
    build) packages+=(cmake ninja-build g++) ;;
    test) packages+=(cmake ninja-build g++ pkg-config
      libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev
      clang libclang-rt-14-dev
      tmux attr man-db groff-base file time systemd) ;;
    package) packages+=(cmake ninja-build g++ debhelper dpkg-dev lintian git xz-utils man-db groff-base systemd) ;;
    *) echo "$0: unknown group $group" >&2; exit 2 ;;
  esac
done
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
