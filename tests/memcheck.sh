#!/bin/sh
# Runs every test once under valgrind's memcheck on a Release build (the folder given, by
# default the test command's build/check/release): the unit tests directly, the transcript
# and terminal cases through the console they start. Any memory error or leak fails its test.
# Without valgrind it is skipped with exit status 77, unless CI=true, when it fails.
set -eu
cd "$(dirname "$0")/.."
jobs=${DBMS_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=${1:-build/check/release}

if ! command -v valgrind >/dev/null 2>&1; then
  if [ "${CI:-}" = true ]; then
    echo "memcheck: valgrind is missing" >&2
    exit 1
  fi
  echo "memcheck: skipped, valgrind is missing"
  exit 77
fi

memcheck="valgrind -q --error-exitcode=86 --leak-check=full --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DDBMS_WERROR=ON -DDBMS_TESTS=ON
cmake --build "$build" -j "$jobs"
# The transcript runner starts the console under the checker too, so its reports reach the
# case's standard error.
DBMS_TEST_WRAPPER="$memcheck" ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE 'format|package|tidy|web' \
  -T memcheck --overwrite MemoryCheckCommand="$(command -v valgrind)" \
  --overwrite "MemoryCheckCommandOptions=${memcheck#valgrind }"
