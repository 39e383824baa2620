#!/bin/bash
# Installs a build into a DESTDIR and checks that it holds exactly the
# expected files, then checks the installed tree (check_tree.sh).
# Usage: check_install.sh CMAKE_COMMAND BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
root=$(mktemp -d)
trap 'rm -rf -- "$root"' EXIT

DESTDIR=$root/dest "$cmake" --install "$build" --prefix /usr >"$root/install.log"
usr=$root/dest/usr

expected='bin/zephalon
bin/zephalon-rotate
bin/zephalon2
share/doc/zephalon/README.md
share/doc/zephalon/examples/bbs/FILES/FILES.BBS
share/doc/zephalon/examples/bbs/FILES/GAMES/FILES.BBS
share/doc/zephalon/examples/bbs/LOGS/BBS.LOG
share/doc/zephalon/examples/bbs/UPLOADS/README.TXT
share/man/man1/zephalon-rotate.1
share/man/man1/zephalon.1
share/man/man1/zephalon2.1'
installed=$(cd "$usr" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
if [ "$installed" != "$expected" ]; then
  echo "FAIL: installed files differ:" >&2
  diff <(echo "$expected") <(echo "$installed") >&2 || true
  exit 1
fi
bash "$(dirname "$0")/check_tree.sh" "$usr"
