#!/bin/sh
# Runs clang-tidy 14 with the project's .clang-tidy over every source of src/, compiled as the
# build in BUILD_DIR compiles it (its compile_commands.json), DBMS_JOBS files at a time
# (default 2). Any finding fails. Exits 77 (skipped) when clang-tidy 14 is not installed.
# Usage: tests/tidy_check.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
root=$(pwd)
if ! command -v clang-tidy-14 >/dev/null 2>&1 || ! command -v run-clang-tidy-14 >/dev/null 2>&1; then
  echo "clang-tidy 14 is not installed: the tidy check is skipped"
  exit 77
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: $build/compile_commands.json is missing" >&2
  exit 1
fi
log=$(mktemp "${TMPDIR:-/tmp}/dbms-tidy-XXXXXX")
trap 'rm -f "$log"' EXIT
status=0
run-clang-tidy-14 -clang-tidy-binary clang-tidy-14 -p "$build" -j "${DBMS_JOBS:-2}" -quiet \
  "^$root/src/.*\.cpp\$" >"$log" 2>&1 || status=$?
# Without its colours, and without the count of warnings every file's compiler gives.
sed -e 's/\x1b\[[0-9;]*m//g' -e '/^[0-9]* warnings\{0,1\} generated\.$/d' "$log"
exit "$status"
