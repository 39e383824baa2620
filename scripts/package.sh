#!/usr/bin/env bash
# Builds the Debian source and binary packages from this clone's files in
# build-package/ (the .orig.tar.xz, .dsc, .debian.tar.xz, and the zephalon and
# zephalon-dbgsym .debs), checks them with lintian, and checks that the binary
# package holds the same tree as cmake --install of its own build.
# ZEPHALON_MAINTAINER='Name <address>' builds them under another maintainer
# (the Maintainer field, and the signature line of the latest changelog entry).
# ZEPHALON_JOBS limits the parallel jobs of the build (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh package
out=$(realpath -m "${ZEPHALON_PACKAGE_DIR:-build-package}")
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
tree=$out/zephalon-$upstream
rm -rf "$out"
mkdir -p "$tree"

# The upstream tarball: every file of the clone (committed or not, minus what
# git ignores) outside debian/, in a fixed order and with fixed owners.
git ls-files -z --cached --others --exclude-standard | grep -zv '^debian/' |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  tar -c --null -T - -f - | tar -x -C "$tree" -f -
mtime=$(dpkg-parsechangelog -S Timestamp)
tar -C "$out" --sort=name --mtime="@$mtime" --owner=0 --group=0 --numeric-owner \
  -cJf "$out/zephalon_$upstream.orig.tar.xz" "zephalon-$upstream"
cp -r debian "$tree/"
if [ -n "${ZEPHALON_MAINTAINER:-}" ]; then
  sed -i "s|^Maintainer: .*|Maintainer: $ZEPHALON_MAINTAINER|" "$tree/debian/control"
  sed -i "0,/^ -- .*>  /s|^ -- .*>  | -- $ZEPHALON_MAINTAINER  |" "$tree/debian/changelog"
fi
maintainer=$(sed -n 's/^Maintainer: //p' "$tree/debian/control")

# The source package first, while the tree is still clean.
(cd "$tree" && dpkg-buildpackage -us -uc -S && dpkg-buildpackage -us -uc -b -J"${ZEPHALON_JOBS:-auto}") >"$out/build.log" 2>&1 \
  || { tail -50 "$out/build.log" >&2; exit 1; }
arch=$(dpkg --print-architecture)
deb=$out/zephalon_${version}_$arch.deb
[ -f "$deb" ] || { echo "FAIL: no $deb" >&2; exit 1; }
[ -f "$out/zephalon-dbgsym_${version}_$arch.deb" ] || fail "no zephalon-dbgsym package"
[ -f "$out/zephalon_$version.dsc" ] || fail "no source package"

# Errors and warnings fail; the informational and pedantic tags are shown.
# The hardening tags are informational, so they are looked for by name.
lintian --fail-on error,warning --display-info --pedantic --display-experimental \
  "$out/zephalon_${version}_source.changes" "$out/zephalon_${version}_$arch.changes" \
  >"$out/lintian.txt" 2>&1 || fail "lintian: $(cat "$out/lintian.txt")"
grep -E '^[A-Z]: ' "$out/lintian.txt" || true
grep -q 'hardening-' "$out/lintian.txt" && fail "hardening missing: $(grep hardening- "$out/lintian.txt")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zephalon ] || fail "Package is $(field Package)"
[ "$(field Section)" = utils ] || fail "Section is $(field Section)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is $(field Architecture)"
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer is $(field Maintainer)"
built=$(sed -n 's/.*kVersion\[\] = "\(.*\)";.*/\1/p' "$tree"/obj-*/generated/version.h)
[[ $(field Version) == "$built"-* ]] || fail "Version $(field Version) is not the built version $built"
for library in libc6 libstdc++6 libgcc-s1; do
  [[ ", $(field Depends)" == *", $library (>= "* ]] || fail "Depends lacks $library: $(field Depends)"
done

# The package's tree is cmake --install's, with the manual pages
# compressed, and the copyright, changelog and lintian overrides added.
cmake_tree=$out/cmake-install
deb_tree=$out/deb-contents
DESTDIR=$cmake_tree cmake --install "$tree"/obj-* >/dev/null
dpkg-deb -x "$deb" "$deb_tree"
listing() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort); }
expected=$( (listing "$cmake_tree" | sed -E 's#^(usr/share/man/.*)$#\1.gz#'
  printf '%s\n' usr/share/doc/zephalon/changelog.Debian.gz usr/share/doc/zephalon/copyright \
    usr/share/lintian/overrides/zephalon) | LC_ALL=C sort)
[ "$(listing "$deb_tree")" = "$expected" ] || fail "the package's files differ from cmake --install's:
$(diff <(echo "$expected") <(listing "$deb_tree") || true)"
while IFS= read -r file; do
  packaged=$deb_tree/$file
  gz=
  [ -e "$packaged" ] || [ -L "$packaged" ] || gz=.gz
  if [ -L "$cmake_tree/$file" ]; then
    [ "$(readlink "$packaged$gz")" = "$(readlink "$cmake_tree/$file")$gz" ] || fail "$file links elsewhere in the package"
  elif [[ $file != usr/bin/* ]]; then  # the programs are stripped
    cmp -s <(zcat -f "$packaged$gz") "$cmake_tree/$file" || fail "$file differs in the package"
  fi
done < <(listing "$cmake_tree")

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "Debian packages of $version in $out: lintian clean, same tree as cmake --install"
