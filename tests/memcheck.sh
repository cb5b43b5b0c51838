#!/bin/sh
# Runs every test once under valgrind's memcheck on the plain Release build: the unit tests
# directly, the transcript and terminal cases through the console they start. Any memory
# error or leak fails its test.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

if ! command -v valgrind >/dev/null 2>&1; then
  if [ -n "${CI:-}" ]; then
    echo "memcheck: valgrind is missing" >&2
    exit 1
  fi
  echo "memcheck: skipped, valgrind is missing"
  exit 0
fi

memcheck="valgrind -q --error-exitcode=86 --leak-check=full --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible"

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DDBMS_WERROR=ON
cmake --build build/release -j "$jobs"
# The transcript runner starts the console under the checker too, so its reports reach the
# case's standard error.
DBMS_TEST_WRAPPER="$memcheck" ctest --test-dir build/release --output-on-failure -j "$jobs" -LE format \
  -T memcheck --overwrite MemoryCheckCommand="$(command -v valgrind)" \
  --overwrite "MemoryCheckCommandOptions=${memcheck#valgrind }"
