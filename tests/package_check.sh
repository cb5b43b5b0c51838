#!/bin/sh
# Makes the Debian package of a build with cpack, unpacks it with dpkg-deb into a temporary
# folder and checks it: the unpacked dbms prints the expected version, the manual page is
# there, and the control fields declare the dependencies and a neutral maintainer.
# Usage: tests/package_check.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/dbms-package-XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "package: $*" >&2
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
set -- "$work"/out/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected one .deb in $work/out"
deb=$1

dpkg-deb -x "$deb" "$work/root"
first=$("$work/root/usr/bin/dbms" --version | head -n 1)
[ "$first" = "dbms $version" ] || fail "the unpacked dbms --version printed '$first'"
[ -f "$work/root/usr/share/man/man1/dbms.1" ] || [ -f "$work/root/usr/share/man/man1/dbms.1.gz" ] ||
  fail "the manual page is missing"

[ "$(dpkg-deb -f "$deb" Package)" = dbms ] || fail "the package is not named dbms"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package version is not $version"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "dbms maintainers" ] || fail "the maintainer field is not neutral"
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
  *libzstd1*) ;;
  *) fail "Depends lacks libzstd1: $depends" ;;
esac
if ldd "$work/root/usr/bin/dbms" 2>/dev/null | grep -q libedit; then
  case "$depends" in
    *libedit2*) ;;
    *) fail "Depends lacks libedit2: $depends" ;;
  esac
fi
echo "package: $(basename "$deb") unpacks and runs; Depends: $depends"
