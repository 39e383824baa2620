#!/bin/bash
# Installs a build into a DESTDIR and checks the installed tree: exactly the
# expected files, the manual page rendering without a warning and quoting the
# programs' console texts as they print them, and the installed programs
# running on a copy of the installed samples.
# Usage: check_install.sh CMAKE_COMMAND BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
root=$(mktemp -d)
trap 'rm -rf -- "$root"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

DESTDIR=$root/dest "$cmake" --install "$build" --prefix /usr >"$root/install.log"
usr=$root/dest/usr

expected='bin/zephalon
bin/zephalon-rotate
bin/zephalon2
share/doc/zephalon/README.md
share/doc/zephalon/samples/bbs/FILES/FILES.BBS
share/doc/zephalon/samples/bbs/FILES/GAMES/FILES.BBS
share/doc/zephalon/samples/bbs/LOGS/BBS.LOG
share/doc/zephalon/samples/bbs/UPLOADS/README.TXT
share/man/man1/zephalon-rotate.1
share/man/man1/zephalon.1
share/man/man1/zephalon2.1'
installed=$(cd "$usr" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
[ "$installed" = "$expected" ] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$installed") || true)"
for program in zephalon zephalon2 zephalon-rotate; do
  [ -x "$usr/bin/$program" ] || fail "bin/$program is not executable"
done
for alias in zephalon2 zephalon-rotate; do
  [ "$(readlink "$usr/share/man/man1/$alias.1")" = zephalon.1 ] \
    || fail "man1/$alias.1 is not a link to zephalon.1"
done
for sample in $(cd "$usr/share/doc/zephalon/samples" && find . -type f); do
  if grep -qv $'\r$' "$usr/share/doc/zephalon/samples/$sample"; then
    fail "sample $sample has a line without CR LF"
  fi
done

# The page renders without a single warning, under both names.
page=$usr/share/man/man1/zephalon.1
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>"$root/man.err")
[ -s "$root/man.err" ] && fail "man -l: $(cat "$root/man.err")"
[ "$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$usr/share/man/man1/zephalon2.1" 2>/dev/null)" = "$rendered" ] \
  || fail "zephalon2.1 renders differently"
for section in NAME SYNOPSIS DESCRIPTION "LOG DIALECTS" "FILES.BBS COUNTED LAYOUT" FILES \
  "EXIT STATUS" ENVIRONMENT SHARING EXAMPLES "BUGS AND LIMITS"; do
  grep -qx "$section" <<<"$rendered" || fail "no section $section"
done
for name in ZEPHALON_DRIVES TERM NO_COLOR 16373 0x100000000 "zephalon-rotate /srv/bbs/LOGS/BBS.LOG"; do
  grep -qF -- "$name" <<<"$rendered" || fail "the page does not mention $name"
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
Interrupted ! No file list was left half written.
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

# The installed programs, on a copy of the installed samples, as the page's
# example shows: zephalon directly, then the rotation.
cp -r "$usr/share/doc/zephalon/samples/bbs" "$root/bbs"
export ZEPHALON_DRIVES="C=$root/bbs"
status=0
output=$(cd "$root/bbs" && "$usr/bin/zephalon" 'LOGS\BBS.LOG') || status=$?
[ $status -eq 0 ] || fail "zephalon on the samples ended with $status"
# The sample area C:\FILES\ comes twice in the sorted downloads, because its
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
  || fail "zephalon on the samples printed: $output"
grep -qx $'PKZ204G.EXE  \\[   2\\] PKZIP/PKUNZIP 2.04g, the archiver every caller needs\r' \
  "$root/bbs/FILES/FILES.BBS" || fail "FILES/FILES.BBS after the run: $(cat "$root/bbs/FILES/FILES.BBS")"
grep -qx $'TETRIS.ZIP   \\[   1\\] Falling blocks, plays in text mode\r' \
  "$root/bbs/FILES/GAMES/FILES.BBS" || fail "FILES/GAMES/FILES.BBS after the run"

cp -r "$usr/share/doc/zephalon/samples/bbs" "$root/rotated"
export ZEPHALON_DRIVES="C=$root/rotated"
status=0
output=$(PATH="$usr/bin:$PATH" "$usr/bin/zephalon-rotate" --wait 0 "$root/rotated/LOGS/BBS.LOG") || status=$?
[ $status -eq 0 ] || fail "zephalon-rotate on the samples ended with $status: $output"
[ -e "$root/rotated/LOGS/BBS.LOG" ] && fail "zephalon-rotate left the log in place"
ls "$root/rotated/LOGS"/BBS.LOG.2[0-9]*-[0-9]* >/dev/null 2>&1 || fail "no dated log after the rotation"

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed tree, manual page and installed programs: all checks passed"
