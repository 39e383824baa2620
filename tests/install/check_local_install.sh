#!/bin/bash
# An install of one's own (cmake --install --prefix, as into /usr/local;
# here a temporary prefix whose path holds a blank), used the way cron uses
# it: with PATH=/usr/bin:/bin and nothing of the caller's environment. Each
# of these counts a copy of the installed examples with the installed
# configuration, where only the BBS's directory differs from /srv/bbs:
#   - zephalon-rotate named by its full path, as a crontab names it: it
#     finds zephalon beside itself;
#   - the cron.d example, with its "#" taken off;
#   - the command of zephalon.service, with its EnvironmentFile.
# The systemd units pass systemd-analyze verify (skipped, with a message,
# where it is missing).
# Usage: check_local_install.sh CMAKE_COMMAND BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
root=$(mktemp -d)
trap 'rm -rf -- "$root"' EXIT
. "$(dirname "$0")/checks.sh"

prefix="$root/usr local"
"$cmake" --install "$build" --prefix "$prefix" >"$root/install.log"
config=$prefix/etc/default/zephalon
units=$prefix/lib/systemd/system
examples=$prefix/share/doc/zephalon/examples

nightly_examples "$examples" "$config" direct
status=0
output=$(as_cron ZEPHALON_DRIVES="C=$root/direct" "$prefix/bin/zephalon-rotate" "$root/direct/LOGS/BBS.LOG" 2>&1) \
  || status=$?
nightly_counted direct "$status" "$output"

nightly_examples "$examples" "$config" cron
line=$(sed -n 's/^#\([0-9].*\)$/\1/p' "$prefix/etc/cron.d/zephalon")
[ -n "$line" ] || fail "no commented crontab line in etc/cron.d/zephalon"
# minute, hour, day, month, weekday, user: the rest is the command
command=$(sed -E 's/^([^ ]+ +){6}//' <<<"$line")
[[ $command == *"$config"* ]] || fail "the crontab line does not read $config: $command"
status=0
output=$(as_cron /bin/sh -c "${command//"$config"/$root/cron.default}" 2>&1) || status=$?
nightly_counted cron "$status" "$output"

nightly_examples "$examples" "$config" service
[ "$(sed -n 's/^EnvironmentFile=//p' "$units/zephalon.service")" = "$config" ] \
  || fail "zephalon.service does not read $config"
status=0
output=$(nightly_service "$units/zephalon.service" "$root/service.default") || status=$?
nightly_counted service "$status" "$output"

nightly_verify "$units/zephalon.service" "$units/zephalon.timer"

end_checks "install under '$prefix': the rotation, the cron.d example and the service count the examples under cron's PATH"
