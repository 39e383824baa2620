#!/bin/bash
# Installs a build into a DESTDIR under the prefix /usr and checks that it
# holds exactly the expected files (the nightly job's in /etc and
# /lib/systemd/system), then checks the installed tree (check_tree.sh).
# Usage: check_install.sh CMAKE_COMMAND BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
root=$(mktemp -d)
trap 'rm -rf -- "$root"' EXIT

DESTDIR=$root/dest "$cmake" --install "$build" --prefix /usr >"$root/install.log"
usr=$root/dest/usr

expected='etc/cron.d/zephalon
etc/default/zephalon
lib/systemd/system/zephalon.service
lib/systemd/system/zephalon.timer
usr/bin/zephalon
usr/bin/zephalon-rotate
usr/bin/zephalon2
usr/share/doc/zephalon/README.md
usr/share/doc/zephalon/doc/building.md
usr/share/doc/zephalon/doc/design-choices.md
usr/share/doc/zephalon/doc/dos-view.md
usr/share/doc/zephalon/doc/errors.md
usr/share/doc/zephalon/doc/reliability.md
usr/share/doc/zephalon/doc/rotation.md
usr/share/doc/zephalon/doc/running-as-root.md
usr/share/doc/zephalon/doc/screen.md
usr/share/doc/zephalon/doc/sharing.md
usr/share/doc/zephalon/doc/source-layout.md
usr/share/doc/zephalon/examples/bbs/FILES/FILES.BBS
usr/share/doc/zephalon/examples/bbs/FILES/GAMES/FILES.BBS
usr/share/doc/zephalon/examples/bbs/LOGS/BBS.LOG
usr/share/doc/zephalon/examples/bbs/UPLOADS/README.TXT
usr/share/man/man1/zephalon-rotate.1
usr/share/man/man1/zephalon.1
usr/share/man/man1/zephalon2.1'
installed=$(cd "$root/dest" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
if [ "$installed" != "$expected" ]; then
  echo "FAIL: installed files differ:" >&2
  diff <(echo "$expected") <(echo "$installed") >&2 || true
  exit 1
fi
# Under the prefix /usr, the nightly job's files name the programs in
# /usr/bin and the configuration in /etc.
grep -qx 'ExecStart="/usr/bin/zephalon-rotate" $ZEPHALON_ROTATE_OPTIONS ${ZEPHALON_LOG}' \
  "$root/dest/lib/systemd/system/zephalon.service" || { echo "FAIL: zephalon.service runs something else" >&2; exit 1; }
grep -q "'/etc/default/zephalon'; exec '/usr/bin/zephalon-rotate'" "$root/dest/etc/cron.d/zephalon" \
  || { echo "FAIL: the cron.d example runs something else" >&2; exit 1; }
bash "$(dirname "$0")/check_tree.sh" "$usr"
