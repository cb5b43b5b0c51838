#!/bin/sh
# The Debian packages this project needs, kept in this one place, and their installation.
#
#   setup/packages.sh console   what building and running the console needs
#   setup/packages.sh tests     that, and what the tests need
#   setup/packages.sh web       what building the web playground and its browser test need
#   setup/packages.sh --list SET      prints the packages, one a line
#   setup/packages.sh --missing SET   prints those that are missing, one a line
#
# Installs only the packages that are missing: "apt-get update" once, then
# "apt-get install -y --no-install-recommends", as root or through "sudo -n". Where neither
# works, it prints the apt-get line to run and exits 1.
set -eu

# The console: a C++17 compiler and CMake, libedit for line editing at a terminal, zstd
# (found through pkg-config) for the command log, xxHash (the same) for hashing rows,
# libcsv for reading and writing CSV files and GMP (through pkg-config) for exact sums.
console_packages="cmake make g++ pkg-config libedit-dev libzstd-dev libxxhash-dev libcsv-dev libgmp-dev"
# The tests: GoogleTest, clang and its sanitizer runtimes for the fuzzer, clang-format for the
# format check, clang-tidy-14 for the tidy check and valgrind for memcheck.
test_packages="libgtest-dev clang libclang-rt-dev clang-format clang-tidy-14 valgrind"
# The web playground: emscripten, dpkg-dev and xz-utils to fetch and unpack the libraries'
# sources, the xxHash and JSON headers, chromium and npm for the browser test (npm counts as
# there when a Node of another origin brought its own).
web_packages="emscripten cmake make dpkg-dev xz-utils libxxhash-dev nlohmann-json3-dev chromium npm"

usage() {
  echo "usage: setup/packages.sh [--list|--missing] console|tests|web" >&2
  exit 2
}

print=""
case "${1:-}" in
  --list|--missing) print=$1; shift ;;
esac
[ $# -eq 1 ] || usage
case "$1" in
  console) wanted=$console_packages ;;
  tests) wanted="$console_packages $test_packages" ;;
  web) wanted=$web_packages ;;
  *) usage ;;
esac

if [ "$print" = --list ]; then
  for p in $wanted; do echo "$p"; done
  exit 0
fi

missing=""
for p in $wanted; do
  [ "$p" = npm ] && command -v npm >/dev/null 2>&1 && continue
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $p" ;;
  esac
done
missing=${missing# }
if [ "$print" = --missing ]; then
  for p in $missing; do echo "$p"; done
  exit 0
fi
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  as_root="sudo -n"
else
  echo "setup: these packages are missing: $missing" >&2
  echo "setup: install them as root, then run this again:" >&2
  echo "apt-get update && apt-get install -y --no-install-recommends $missing" >&2
  exit 1
fi

echo "setup: installing $missing"
$as_root apt-get update
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
