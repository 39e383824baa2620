#!/bin/bash
# The documents stay true of the programs. Runs every example of README.md
# and of the manual pages that is marked runnable, each in a scratch
# directory of its own, and checks the status it ends with:
#   - README.md: a fenced block "```sh runnable" or "```crontab runnable";
#   - a page: the .EX block after the comment '.\" runnable' (or
#     '.\" runnable crontab');
#   - "status=N" after "runnable" is the status the example ends with;
#     without it, 0.
# A shell example runs with sh -e; a crontab's jobs run one after another
# as cron runs them (its own variables, cron's PATH unless it sets one) and
# must print nothing, as a good night mails nothing. In each, /srv/bbs is a
# fresh copy of samples/bbs, /etc/default/zephalon the shipped one for it,
# /usr/bin and /usr/local/bin hold the built programs, /usr/share/doc/zephalon
# the examples, HOME is empty, and sudo clears the programs' variables, as
# sudo's own reset of the environment does; the journal and the lock roots
# are the scratch directory's.
# Then checks that the README, the pages and the --help texts name every
# variable the programs read and every status they end with, that each page
# gives each status once and its sections in the usual order, that the
# pages render without a warning, and that the links of the README and of
# doc/ lead to files.
# Usage: check_examples.sh SOURCE_DIR PROGRAM_DIR
set -euo pipefail
source=$1
programs=$2
. "$source/tests/install/checks.sh"
umask 022

# The examples' paths are rewritten into the scratch directory, so its own
# path must need no quoting.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zephalon-docs.XXXXXX")
if [[ $scratch == *[!A-Za-z0-9/._-]* ]]; then
  rmdir -- "$scratch"
  scratch=$(mktemp -d /tmp/zephalon-docs.XXXXXX)
fi
trap 'rm -rf -- "$scratch"' EXIT

fake=$scratch/fake
mkdir -p "$fake/bin" "$fake/usr/bin" "$fake/usr/local/bin" "$fake/usr/share/doc/zephalon/examples"
for program in zephalon zephalon2 zephalon-rotate; do
  ln -s "$programs/$program" "$fake/usr/bin/$program"
  ln -s "$programs/$program" "$fake/usr/local/bin/$program"
done
cp -r "$source/samples/bbs" "$fake/usr/share/doc/zephalon/examples/bbs"
cat >"$fake/bin/sudo" <<'EOF'
#!/bin/sh
exec env -u ZEPHALON_DRIVES -u ZEPHALON -u ZEPHALON_DRY_RUN -u ZEPHALON_MAX_LIST_SIZE -u ZEPHALON_COLORS "$@"
EOF
chmod +x "$fake/bin/sudo"

# --- The examples -------------------------------------------------------------
blocks=$scratch/blocks
mkdir "$blocks"
# Each block becomes blocks/N with blocks/N.where ("FILE:LINE KIND STATUS").
awk -v dir="$blocks" -v file=README.md '
  /^```(sh|crontab) runnable( status=[0-9]+)?$/ {
    n = FNR; kind = $1; sub(/^```/, "", kind); status = 0
    if (match($0, /status=[0-9]+/)) status = substr($0, RSTART + 7, RLENGTH - 7)
    printf "%s:%d %s %d\n", file, n, kind, status > (dir "/" n ".where"); next
  }
  n && /^```$/ { n = 0; next }
  n { print > (dir "/" n) }
' "$source/README.md"
for page in zephalon.1 zephalon-rotate.1; do
  awk -v dir="$blocks" -v file="doc/$page" -v name="$page" '
    /^\.\\" runnable( crontab)?( status=[0-9]+)?$/ {
      marked = FNR; kind = $0 ~ / crontab/ ? "crontab" : "sh"; status = 0
      if (match($0, /status=[0-9]+/)) status = substr($0, RSTART + 7, RLENGTH - 7)
      next
    }
    marked && !n && /^\.EX$/ {
      n = name "-" FNR; printf "%s:%d %s %d\n", file, FNR, kind, status > (dir "/" n ".where"); next
    }
    marked && !n && !/^\./ { printf "%s:%d: a runnable mark with no .EX after it\n", file, marked; exit 1 }
    n && /^\.EE$/ { n = 0; marked = 0; next }
    n { print > (dir "/" n) }
  ' "$source/doc/$page" || fail "doc/$page: a runnable mark with no example"
done

# The roff escapes an example may hold, as the shell sees them; any other
# escape would be run as it is written, not as it reads.
unroff() {
  sed -e 's/\\e/\x01/g' -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\(dq/"/g' -e 's/\\&//g' "$1" >"$1.text"
  if grep -q '\\' "$1.text"; then
    fail "$2: an escape the check cannot read: $(grep '\\' "$1.text" | head -1)"
  fi
  sed -i 's/\x01/\\/g' "$1.text"
}

# Rewrites the paths an example names to their places in its scratch directory.
placed() {
  sed -e "s|/srv/bbs|$work/srv/bbs|g" -e "s|/etc/default/zephalon|$work/etc/default/zephalon|g" \
    -e "s|/usr/share/doc/zephalon|$fake/usr/share/doc/zephalon|g" -e "s|/usr/local/bin|$fake/usr/local/bin|g" \
    -e "s|/usr/bin/zephalon|$fake/usr/bin/zephalon|g" "$1"
}

run_shell() {
  local status=0 output
  output=$(cd "$work/home" && env -u ZEPHALON_DRIVES -u ZEPHALON -u ZEPHALON_DRY_RUN -u ZEPHALON_MAX_LIST_SIZE \
    -u ZEPHALON_COLORS -u XDG_STATE_HOME -u TERM HOME="$work/home" PATH="$fake/bin:$fake/usr/local/bin:$PATH" \
    ZEPHALON_JOURNAL="$work/journal" ZEPHALON_DOSEMU2_LOCKS= sh -ec "$1" 2>&1) || status=$?
  [ "$status" -eq "$2" ] || fail "$3 ended with $status, not $2: $output"
}

# Each job of a crontab as cron runs it: its variables, and cron's PATH.
run_crontab() {
  local line name value path=/usr/bin:/bin command status output jobs=0
  local variables=()
  while IFS= read -r line; do
    case $line in '' | '#'*) continue ;; esac
    if [[ $line =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]; then
      name=${line%%=*}
      value=${line#*=}
      [[ $value =~ ^\"(.*)\"$ || $value =~ ^\'(.*)\'$ ]] && value=${BASH_REMATCH[1]}
      if [ "$name" = PATH ]; then path=$value; else variables+=("$name=$value"); fi
      continue
    fi
    [[ $line =~ ^(@[a-z]+|[0-9*][^ ]*( +[0-9*][^ ]*){4})\ +(.*)$ ]] || { fail "$3: not a crontab line: $line"; continue; }
    command=${BASH_REMATCH[3]}
    jobs=$((jobs + 1))
    status=0
    output=$(cd "$work/home" && env -i HOME="$work/home" LOGNAME="$(id -un)" SHELL=/bin/sh PATH="$path" \
      "${variables[@]}" ZEPHALON_JOURNAL="$work/journal" ZEPHALON_DOSEMU2_LOCKS= /bin/sh -c "$command" 2>&1) \
      || status=$?
    [ "$status" -eq "$2" ] || fail "$3: the job '$command' ended with $status, not $2: $output"
    [ -z "$output" ] || fail "$3: the job '$command' printed (cron would mail it): $output"
  done <"$1"
  [ "$jobs" -gt 0 ] || fail "$3: no job in the crontab"
}

examples=0
shopt -s nullglob
for where in "$blocks"/*.where; do
  block=${where%.where}
  read -r location kind status <"$where"
  [ -s "$block" ] || { fail "$location: an empty example"; continue; }
  work=$scratch/run-$((examples += 1))
  mkdir -p "$work/home" "$work/srv" "$work/etc/default"
  cp -r "$source/samples/bbs" "$work/srv/bbs"
  sed "s|/srv/bbs|$work/srv/bbs|g" "$source/nightly/zephalon.default" >"$work/etc/default/zephalon"
  text=$block
  if [[ $location == doc/* ]]; then
    unroff "$block" "$location"
    text=$block.text
  fi
  placed "$text" >"$block.placed"
  if [ "$kind" = crontab ]; then
    run_crontab "$block.placed" "$status" "$location"
  else
    run_shell "$(cat "$block.placed")" "$status" "$location"
  fi
done
for document in README.md doc/zephalon.1 doc/zephalon-rotate.1; do
  grep -q "^$document:" "$blocks"/*.where 2>/dev/null || fail "$document has no runnable example"
done

# --- What the documents name ---------------------------------------------------
help=$("$programs/zephalon" --help)
rotation_help=$("$programs/zephalon-rotate" --help)
readme=$(cat "$source/README.md")
# The variables each program reads, as its sources name them.
variables_of() { grep -rhoE "$1\(\"[A-Z_]+\"" "${@:2}" | sed -E 's/.*\("//; s/"$//' | sort -u; }
for name in $(variables_of getenv "$source/src"); do
  grep -qF "\`$name\`" <<<"$readme" || fail "README.md does not name $name"
  grep -qw -- "$name" "$source/doc/zephalon.1" || fail "zephalon.1 does not name $name"
  grep -qw -- "$name" <<<"$help" || fail "zephalon --help does not name $name"
done
for name in $(variables_of variable "$source/src/rotate"); do
  grep -qF "\`$name\`" <<<"$readme" || fail "README.md does not name $name"
  grep -qw -- "$name" "$source/doc/zephalon-rotate.1" || fail "zephalon-rotate.1 does not name $name"
  grep -qE -- "^  $name " <<<"$rotation_help" || fail "zephalon-rotate --help has no line for $name"
done

# The statuses of each program, as its header lists them; an interruption
# is 128+n, and the rotation passes on zephalon's failures.
statuses_of() { sed -nE "s/^ *$1[A-Za-z]* = ([0-9]+),.*/\1/p" "$2" | sort -un; }
zephalon_statuses="$(statuses_of kExit "$source/src/control/driver.h") 128+n"
rotation_statuses="$(statuses_of kRotation "$source/src/rotate/rotation_options.h") 255 128+n"
# The tags of a page's EXIT STATUS section, one a line.
page_statuses() {
  awk '/^\.SH / { inside = ($0 == ".SH EXIT STATUS"); next }
       inside && tag { sub(/^\.[A-Z]+ /, ""); gsub(/[" ]|\\f[A-Z]/, ""); print; tag = 0; next }
       inside && /^\.TP/ { tag = 1 }' "$1" | tr ',' '\n'
}
# The first cells of the README's table after LEAD.
readme_statuses() {
  awk -v lead="$1" 'index($0, lead) == 1 { inside = 1; next }
       inside && /^\| [0-9]/ { split($0, cells, "|"); print cells[2] }
       inside && /^$/ && seen { exit }
       inside && /^\|/ { seen = 1 }' "$source/README.md" | tr ',' '\n' | tr -d ' '
}
same_statuses() {
  local listed expected
  listed=$(sort <<<"$2")
  expected=$(tr ' ' '\n' <<<"$3" | sort)
  [ "$listed" = "$expected" ] || fail "$1 gives the statuses $(echo $listed), not $(echo $expected)"
}
same_statuses zephalon.1 "$(page_statuses "$source/doc/zephalon.1")" "$zephalon_statuses"
same_statuses zephalon-rotate.1 "$(page_statuses "$source/doc/zephalon-rotate.1")" "$rotation_statuses"
same_statuses "README.md (zephalon)" "$(readme_statuses 'Exit status of `zephalon` and')" "$zephalon_statuses"
same_statuses "README.md (zephalon-rotate)" "$(readme_statuses 'Exit status of `zephalon-rotate`')" \
  "$rotation_statuses"
# A help text's lines of statuses start with the status; the rotation's
# 128+N shares the line of 255.
for status in $zephalon_statuses; do
  grep -qE "^  ${status/+n/\\+N} " <<<"$help" || fail "zephalon --help has no line for status $status"
done
for status in $rotation_statuses; do
  grep -qE "^  ${status/+n/\\+N} |; ${status/+n/\\+N}: " <<<"$rotation_help" \
    || fail "zephalon-rotate --help does not give status $status"
done

# The sections a page must have, in this order; others only between
# DESCRIPTION and OPTIONS.
ordered='NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES EXIT_STATUS EXAMPLES SEE_ALSO BUGS'
for page in zephalon.1 zephalon-rotate.1; do
  sections=$(sed -n 's/^\.SH //p' "$source/doc/$page" | tr -d '"' | tr ' ' '_')
  required=$(grep -xF -f <(tr ' ' '\n' <<<"$ordered") <<<"$sections" | paste -sd ' ')
  [ "$required" = "$ordered" ] || fail "$page has the sections $required, not $ordered"
  between=$(sed -n '/^DESCRIPTION$/,/^OPTIONS$/p' <<<"$sections" | sed '1d;$d')
  others=$(grep -vxF -f <(tr ' ' '\n' <<<"$ordered") <<<"$sections" || true)
  [ "$others" = "$between" ] || fail "$page has sections outside DESCRIPTION and OPTIONS: $others"
done

if command -v man >/dev/null; then
  for page in zephalon.1 zephalon-rotate.1; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$source/doc/$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man --warnings on $page: $warnings"
  done
else
  echo "SKIPPED: man (Debian package man-db) is missing; the pages are not rendered"
fi

# Links of the README and of doc/, to files of this tree.
for document in "$source/README.md" "$source"/doc/*.md; do
  while IFS= read -r target; do
    [[ $target == *://* ]] && continue
    [ -e "$(dirname "$document")/${target%%#*}" ] || fail "${document#"$source"/} links to $target, which is missing"
  done < <(grep -oE '\]\([^)]+\)' "$document" | sed -E 's/^\]\(//; s/\)$//')
done

end_checks "documents: $examples runnable examples ran as written; variables, statuses, sections and links checked"
