#!/bin/bash
# Checks an installed tree, made by cmake --install or by the Debian package:
# the programs and the link to the manual page, the page rendering without
# a warning and quoting the programs' console texts as they print them, the
# rotation's own page, and the installed programs running on a copy of the
# installed examples. The manual pages may be compressed (as dh installs
# them).
# Usage: check_tree.sh USR_DIR
set -euo pipefail
usr=$1
root=$(mktemp -d)
trap 'rm -rf -- "$root"' EXIT
. "$(dirname "$0")/checks.sh"

man1=$usr/share/man/man1
page=$man1/zephalon.1
[ -e "$page" ] || page=$page.gz
suffix=${page#"$man1"/zephalon.1}
examples=$usr/share/doc/zephalon/examples
for program in zephalon zephalon2 zephalon-rotate; do
  [ -x "$usr/bin/$program" ] || fail "bin/$program is not executable"
done
[ "$(readlink "$man1/zephalon2.1$suffix")" = "zephalon.1$suffix" ] \
  || fail "man1/zephalon2.1$suffix is not a link to zephalon.1$suffix"
[ -f "$examples/bbs/LOGS/BBS.LOG" ] || fail "no examples in $examples"
for sample in $(cd "$examples" && find . -type f); do
  if grep -qv $'\r$' "$examples/$sample"; then
    fail "example $sample has a line without CR LF"
  fi
done

# The pages render without a single warning, zephalon's under both names.
for each in "$page" "$man1/zephalon-rotate.1$suffix"; do
  warnings=$(zcat -f "$each" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "groff warns of $(basename "$each"): $warnings"
done
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>"$root/man.err")
[ -s "$root/man.err" ] && fail "man -l: $(cat "$root/man.err")"
[ "$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$man1/zephalon2.1$suffix" 2>/dev/null)" = "$rendered" ] \
  || fail "zephalon2.1$suffix renders differently"
for section in NAME SYNOPSIS DESCRIPTION "LOG DIALECTS" "FILES.BBS COUNTED LAYOUT" SHARING SECURITY \
  DIAGNOSTICS OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES "SEE ALSO" BUGS; do
  grep -qx "$section" <<<"$rendered" || fail "no section $section"
done
for name in ZEPHALON_DRIVES ZEPHALON_DRY_RUN TERM NO_COLOR 16373 0x100000000 \
  "zephalon-rotate /srv/bbs/LOGS/BBS.LOG" /usr/share/doc/zephalon/examples/bbs; do
  grep -qF -- "$name" <<<"$rendered" || fail "the page does not mention $name"
done
rotation=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$man1/zephalon-rotate.1$suffix" 2>&1)
for section in NAME SYNOPSIS DESCRIPTION OUTPUT SECURITY OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES \
  "SEE ALSO" BUGS; do
  grep -qx "$section" <<<"$rotation" || fail "zephalon-rotate.1 has no section $section"
done
for name in --missing-ok --dry-run /etc/default/zephalon zephalon.timer /etc/cron.d/zephalon \
  "/usr/bin/zephalon-rotate /srv/bbs/LOGS/BBS.LOG"; do
  grep -qF -- "$name" <<<"$rotation" || fail "zephalon-rotate.1 does not mention $name"
done

# Every console text the page quotes is one the program prints.
while IFS= read -r text; do
  grep -qF -- "$text" <<<"$rendered" || fail "the page lacks the text: $text"
  grep -aqF -- "$text" "$usr/bin/zephalon" || fail "zephalon does not print: $text"
done <<'EOF'
Syntax:     ZEPHALON logfile
 not found !
Analyzing 
downloads found. 
Sorting...
done !
FILES.BBS not found !
Finished !
Interrupted ! Every file list is as it was before the run.
An internal error has occurred ! Should not happen.
Alert programmer !
Overflow error ! Try to reduce your files' lengths !
Out of memory, I think... I can't remember...
My hovercraft is full of eels ! Division by zero error.
File not found. Check your log and files
I cannot open a file !
Uh oh ! Device I/O error! Please, panic !
Disk full error ! Better buy a new hard disk !
Sorry pal, I can't lock a file ! Check that nothing else is
writing to the log or accessing the FILES.BBS's.
Unidentified error. I don't know what happened, but
I don't think we're in Kansas anymore, Toto...
EOF
grep -aqF "ZEPHALON 1.1 for OS/2" "$usr/bin/zephalon2" || fail "zephalon2 lacks its banner"

# The installed programs, on a copy of the installed examples, as the page's
# example shows: zephalon directly, then the rotation.
cp -r "$examples/bbs" "$root/bbs"
export ZEPHALON_DRIVES="C=$root/bbs" ZEPHALON_JOURNAL="$root/journal" ZEPHALON_DOSEMU2_LOCKS=
status=0
output=$(cd "$root/bbs" && "$usr/bin/zephalon" 'LOGS\BBS.LOG' 2>"$root/errors") || status=$?
[ $status -eq 0 ] || fail "zephalon on the examples ended with $status"
# The example log downloads a file no list holds.
[ "$(cat "$root/errors")" = "zephalon: 1 download matched no list entry and was not counted: QUAKE.ZIP" ] \
  || fail "zephalon on the examples told: $(cat "$root/errors")"
# The example area C:\FILES\ comes twice in the sorted downloads, because its
# subdirectory GAMES sorts between its own files; its list is rewritten once.
expected_run='Analyzing LOGS\BBS.LOG.... 1  2  3  4  5  6  7 downloads found. 
Sorting....................done !
C:\FILES\BBSLIST.ZIP....................8
C:\FILES\PKZ204G.EXE....................1
C:\FILES\PKZ204G.EXE....................2
C:\FILES\GAMES\DOOM19S.ZIP..............1
C:\FILES\GAMES\TETRIS.ZIP...............1
File C:\UPLOADS\FILES.BBS not found !

Finished !'
[ "$(tail -n +7 <<<"$output" | tr -d '\r')" = "$expected_run" ] \
  || fail "zephalon on the examples printed: $output"
grep -qx $'PKZ204G.EXE  \\[   2\\] PKZIP/PKUNZIP 2.04g, the archiver every caller needs\r' \
  "$root/bbs/FILES/FILES.BBS" || fail "FILES/FILES.BBS after the run: $(cat "$root/bbs/FILES/FILES.BBS")"
grep -qx $'TETRIS.ZIP   \\[   1\\] Falling blocks, plays in text mode\r' \
  "$root/bbs/FILES/GAMES/FILES.BBS" || fail "FILES/GAMES/FILES.BBS after the run"

cp -r "$examples/bbs" "$root/rotated"
export ZEPHALON_DRIVES="C=$root/rotated"
status=0
output=$("$usr/bin/zephalon-rotate" --wait 0 "$root/rotated/LOGS/BBS.LOG" 2>&1) || status=$?
[ $status -eq 0 ] || fail "zephalon-rotate on the examples ended with $status: $output"
[ -z "$output" ] || fail "zephalon-rotate on the examples printed: $output"
[ -e "$root/rotated/LOGS/BBS.LOG" ] && fail "zephalon-rotate left the log in place"
ls "$root/rotated/LOGS"/BBS.LOG.2[0-9]*-[0-9]* >/dev/null 2>&1 || fail "no dated log after the rotation"

end_checks "installed tree in $usr, manual page and installed programs: all checks passed"
