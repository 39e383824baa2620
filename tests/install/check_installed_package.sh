#!/bin/bash
# Installs the zephalon .deb with apt (as root), checks the installed tree
# (check_tree.sh: the programs run on the installed examples), renders
# `man zephalon` through the manual database, then removes the package and
# checks that none of its files, nor its dpkg state, is left.
# Usage: check_installed_package.sh ZEPHALON_DEB
set -euo pipefail
deb=$(realpath "$1")
here=$(dirname "$0")
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
installed() { dpkg-query -W -f='${Status}' zephalon 2>/dev/null | grep -q 'install ok installed'; }

export DEBIAN_FRONTEND=noninteractive
installed && apt-get purge -y -qq zephalon >/dev/null
apt-get install -y -qq "$deb" >/dev/null
installed || { echo "FAIL: zephalon is not installed" >&2; exit 1; }
files=$(dpkg-query -L zephalon)

bash "$here/check_tree.sh" /usr || fail "the installed tree"
# man-db keeps formatted pages by the page's time stamp, and every build of
# one version has the same time stamps: drop one left by an earlier build.
for name in zephalon zephalon2 zephalon-rotate; do
  rm -f -- "$(man -W "$name" 2>/dev/null)"
done
for name in zephalon zephalon2 zephalon-rotate; do
  page=$(man -w "$name" 2>&1) || fail "man -w $name: $page"
  [ "$(realpath "$page")" = /usr/share/man/man1/zephalon.1.gz ] || fail "man $name finds $page"
done
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man zephalon 2>&1) || fail "man zephalon: $rendered"
[ "$rendered" = "$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l /usr/share/man/man1/zephalon.1.gz 2>&1)" ] \
  && grep -q '^NAME$' <<<"$rendered" || fail "man zephalon shows: $(head -5 <<<"$rendered")"

# No conffiles, no maintainer scripts: a plain remove leaves nothing, not
# even a config-files state.
apt-get remove -y -qq zephalon >/dev/null
installed && fail "zephalon is still installed"
[ -z "$(dpkg-query -W -f='${db:Status-Abbrev}' zephalon 2>/dev/null | tr -d ' ')" ] \
  || fail "dpkg still knows zephalon: $(dpkg-query -W -f='${db:Status-Abbrev}' zephalon)"
while IFS= read -r path; do
  # Directories the package shares with the system stay.
  if [ -e "$path" ] || [ -L "$path" ]; then
    [ -d "$path" ] && [ ! -L "$path" ] || fail "left after the removal: $path"
  fi
done <<<"$files"
[ -e /usr/share/doc/zephalon ] && fail "left after the removal: /usr/share/doc/zephalon"

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "$(basename "$deb"): installed with apt, run on the installed examples, man zephalon, removed cleanly"
