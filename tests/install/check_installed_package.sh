#!/bin/bash
# Installs the zephalon .deb with apt (as root), checks the installed tree
# (check_tree.sh: the programs run on the installed examples), renders
# `man zephalon` through the manual database, checks the nightly job (its
# units pass systemd-analyze verify and are not enabled; the service's
# command, run by hand with the shipped configuration, counts a copy of the
# examples), then removes and purges the package and checks that none of
# its files, nor its dpkg state, is left.
# Usage: check_installed_package.sh ZEPHALON_DEB
set -euo pipefail
deb=$(realpath "$1")
here=$(dirname "$0")
root=$(mktemp -d)
trap 'rm -rf -- "$root"' EXIT
. "$here/checks.sh"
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
  wanted=/usr/share/man/man1/zephalon.1.gz
  [ "$name" = zephalon-rotate ] && wanted=/usr/share/man/man1/zephalon-rotate.1.gz
  [ "$(realpath "$page")" = "$wanted" ] || fail "man $name finds $page"
done
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man zephalon 2>&1) || fail "man zephalon: $rendered"
[ "$rendered" = "$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l /usr/share/man/man1/zephalon.1.gz 2>&1)" ] \
  && grep -q '^NAME$' <<<"$rendered" || fail "man zephalon shows: $(head -5 <<<"$rendered")"

# The nightly job: units systemd reads, not enabled, whose command counts.
units=/lib/systemd/system
nightly_verify "$units/zephalon.service" "$units/zephalon.timer"
enabled=$(systemctl is-enabled zephalon.timer 2>&1) || true
[ "$enabled" = disabled ] || fail "zephalon.timer is $enabled after the install"
[ -e /etc/systemd/system/timers.target.wants/zephalon.timer ] && fail "zephalon.timer is enabled"
for conffile in /etc/default/zephalon /etc/cron.d/zephalon; do
  grep -qx " $conffile [0-9a-f]*" <<<"$(dpkg-query -W -f='${Conffiles}' zephalon)" || fail "$conffile is no conffile"
done
nightly_examples /usr/share/doc/zephalon/examples /etc/default/zephalon service
status=0
output=$(nightly_service "$units/zephalon.service" "$root/service.default") || status=$?
nightly_counted service "$status" "$output"

# The configuration files are conffiles: a remove leaves them (the
# config-files state), a purge takes them and every trace of the package.
apt-get remove -y -qq zephalon >/dev/null
installed && fail "zephalon is still installed"
[ -e /etc/default/zephalon ] || fail "the remove took /etc/default/zephalon"
apt-get purge -y -qq zephalon >/dev/null
[ -z "$(dpkg-query -W -f='${db:Status-Abbrev}' zephalon 2>/dev/null | tr -d ' ')" ] \
  || fail "dpkg still knows zephalon: $(dpkg-query -W -f='${db:Status-Abbrev}' zephalon)"
while IFS= read -r path; do
  # Directories the package shares with the system stay (/lib among them,
  # a link to /usr/lib on a merged /usr).
  if [ -e "$path" ] || [ -L "$path" ]; then
    [ -d "$path" ] && { [ ! -L "$path" ] || [ "$path" = /lib ]; } || fail "left after the removal: $path"
  fi
done <<<"$files"
[ -e /usr/share/doc/zephalon ] && fail "left after the removal: /usr/share/doc/zephalon"

end_checks "$(basename "$deb"): installed with apt, run on the installed examples, man zephalon, the nightly job, purged cleanly"
