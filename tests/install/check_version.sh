#!/bin/bash
# Checks that everything carrying the version agrees with project() in
# CMakeLists.txt: the generated version header, what each program answers to
# --version, the header line of each manual page and the latest entry of
# debian/changelog.
# Usage: check_version.sh VERSION SOURCE_DIR VERSION_HEADER PROGRAM...
set -euo pipefail
version=$1
source=$2
header=$3
shift 3
failures=0
check() {  # what, the version it carries
  if [ "$2" = "$version" ]; then
    echo "$1: $2"
  else
    echo "FAIL: $1 carries '$2', the project is $version" >&2
    failures=$((failures + 1))
  fi
}

check "$(basename "$header")" "$(sed -n 's/.*kVersion\[\] = "\(.*\)";.*/\1/p' "$header")"
for program in "$@"; do
  # NAME VERSION, the whole of standard output
  answer=$("$program" --version) || answer="(status $?)"
  name=$(basename "$program")
  check "$name --version" "$(sed -n "s/^$name \([^ ]*\)\$/\1/p" <<<"$answer")"
done
for page in "$source"/doc/*.[1-8]; do
  # .TH NAME SECTION DATE "zephalon VERSION" MANUAL
  check "${page#"$source"/}" "$(grep -m1 '^\.TH' "$page" | sed -n 's/^\.TH [^ ]* [^ ]* "[^"]*" "zephalon \([^"]*\)".*/\1/p')"
done
# zephalon (UPSTREAM-REVISION) DISTRIBUTION; urgency=...
entry=$(sed -n '1s/^zephalon (\([^)]*\)).*/\1/p' "$source/debian/changelog")
check debian/changelog "${entry%-*}"
[ $failures -eq 0 ]
