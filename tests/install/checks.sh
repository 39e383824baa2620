# Sourced by the install checks: failures counted and told, and the
# nightly job run by hand as cron and systemd run it, on copies of the
# installed examples. The caller sets $root, a temporary directory it
# removes.

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# end_checks SUMMARY: status 1 after any failure, else SUMMARY on stdout.
end_checks() {
  if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "$1"
}

# nightly_examples EXAMPLES CONFIG NAME: a copy of the examples in
# $root/NAME, and CONFIG for it in $root/NAME.default, where only the BBS's
# directory (/srv/bbs as shipped) differs.
nightly_examples() {
  cp -r "$1/bbs" "$root/$3"
  sed "s|/srv/bbs|$root/$3|g" "$2" >"$root/$3.default"
}

# Runs a command as cron runs a job: its PATH and nothing else of the
# caller's environment, but the journal and the dosemu2 lock roots (none)
# that every test run names, so that it leaves nothing where a real run
# looks.
as_cron() {
  env -i PATH=/usr/bin:/bin HOME="$root" SHELL=/bin/sh LOGNAME=root \
    ZEPHALON_JOURNAL="$root/journal" ZEPHALON_DOSEMU2_LOCKS= "$@"
}

# nightly_service UNIT CONFIG: the unit's command, with CONFIG in place of
# its EnvironmentFile (systemd's $NAME splits into words and ${NAME} does
# not, as the shell does with values that hold no blank).
nightly_service() {
  local start
  start=$(sed -n 's/^ExecStart=//p' "$1")
  as_cron /bin/sh -c 'set -a; . "$1"; eval "exec $2"' sh "$2" "$start" 2>&1
}

# nightly_counted NAME STATUS OUTPUT: the job counted the copy NAME: status
# 0, nothing printed (cron mails nothing), the log moved aside with its
# report, the lists counted.
nightly_counted() {
  local name=$1 status=$2 output=$3
  [ "$status" -eq 0 ] || fail "$name ended with $status: $output"
  [ -z "$output" ] || fail "$name printed: $output"
  [ -e "$root/$name/LOGS/BBS.LOG" ] && fail "$name left the log in place"
  ls "$root/$name/LOGS"/BBS.LOG.2[0-9]*-[0-9]*.report >/dev/null 2>&1 || fail "$name kept no dated log"
  grep -q $'^PKZ204G.EXE  \\[   2\\] ' "$root/$name/FILES/FILES.BBS" || fail "$name did not count the examples"
}

# nightly_verify UNIT...: systemd-analyze verify, which warns of what it
# cannot read yet ends with 0, finds nothing to say; skipped, with a line
# that says so, where it is missing.
nightly_verify() {
  local verified
  if ! command -v systemd-analyze >/dev/null; then
    echo "SKIPPED: systemd-analyze (Debian package systemd) is missing; the units are not verified"
    return
  fi
  verified=$(systemd-analyze verify --man=no "$@" 2>&1) || fail "systemd-analyze verify: $verified"
  [ -z "$verified" ] || fail "systemd-analyze verify warns: $verified"
}
