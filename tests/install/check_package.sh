#!/bin/bash
# Builds the Debian package of a build with CPack and checks its control
# fields and contents. Exits 77 (skipped) without the Debian tools.
# Usage: check_package.sh CPACK_COMMAND BUILD_DIR
set -euo pipefail
cpack=$1
build=$2
command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null || {
  echo "dpkg-deb or dpkg-shlibdeps missing (package dpkg-dev): skipped"
  exit 77
}
out=$(mktemp -d)
trap 'rm -rf -- "$out"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 \
  || { cat "$out/cpack.log" >&2; exit 1; }
debs=("$out"/zephalon_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { fail "no single zephalon_*.deb: $(ls "$out")"; exit 1; }
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zephalon ] || fail "Package is $(field Package)"
[ "$(field Section)" = utils ] || fail "Section is $(field Section)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is $(field Architecture)"
[[ $(field Version) =~ ^1\.1\.0-1$ ]] || fail "Version is $(field Version)"
[[ $(field Maintainer) =~ ^.+\ \<.+@.+\>$ ]] || fail "Maintainer is $(field Maintainer)"
for library in libc6 libstdc++6 libgcc-s1; do
  [[ ", $(field Depends)" == *", $library (>= "* ]] || fail "Depends lacks $library: $(field Depends)"
done
description=$(field Description)
[[ ${description%%$'\n'*} = "download counters for BBS file lists (FILES.BBS)" ]] \
  || fail "Description summary is ${description%%$'\n'*}"
[ "$(wc -l <<<"$description")" -gt 3 ] || fail "Description has no long text"
[[ $(sed -n 2p <<<"$description") = *"download counters for BBS file lists"* ]] \
  && fail "the long description repeats the synopsis"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' | grep -v '/$' | LC_ALL=C sort)
for path in usr/bin/zephalon usr/bin/zephalon2 usr/bin/zephalon-rotate usr/share/man/man1/zephalon.1 \
  usr/share/man/man1/zephalon2.1 usr/share/doc/zephalon/README.md \
  usr/share/doc/zephalon/samples/bbs/LOGS/BBS.LOG; do
  grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "Debian package $(basename "$deb"): all checks passed"
