#!/bin/sh
# The test command. Builds the console and runs every test in folders of its own under
# build/check: a Release build, a build with AddressSanitizer and UndefinedBehaviorSanitizer,
# a build without the line editor (for its pseudo-terminal test), every test once under
# valgrind's memcheck, then a minute of fuzzing over the seed corpus; the web playground's test
# runs in the Release build. What each step prints
# goes to build/check/logs; the last line is
#   check: P passed, F failed, S skipped (reasons)
# counting the CTest tests of every build and the memcheck and fuzz steps. Exits 0 only when
# nothing failed; with CI=true a step or test skipped for a missing tool counts as failed. DBMS_JOBS sets the
# number of parallel jobs (default: the number of processors).
set -u
cd "$(dirname "$0")/.."
jobs=${DBMS_JOBS:-$(nproc 2>/dev/null || echo 2)}
logs=build/check/logs
mkdir -p "$logs"
under_ci=""
[ "${CI:-}" = true ] && under_ci=1

passed=0
failed=0
skipped=0
reasons=""

# skip WHAT WHY [inapplicable]: a skipped test or step, which fails with CI=true unless it does
# not apply to the build at all (a test that a sanitizer makes meaningless).
skip() {
  if [ -n "$under_ci" ] && [ -z "${3:-}" ]; then
    failed=$((failed + 1))
    echo "check: $1 skipped ($2): counted as failed with CI=true"
  else
    skipped=$((skipped + 1))
    reasons="$reasons${reasons:+; }$1: $2"
  fi
}

# build NAME CMAKE_ARGS... [-- TARGETS...]: configures and builds build/check/NAME.
build() {
  name=$1
  shift
  args=""
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    args="$args $1"
    shift
  done
  [ $# -gt 0 ] && shift
  targets=""
  for t in "$@"; do targets="$targets --target $t"; done
  echo "check: building $name"
  # shellcheck disable=SC2086
  if ! { cmake -S . -B "build/check/$name" $args && cmake --build "build/check/$name" -j "$jobs" $targets; } \
       >"$logs/$name-build.log" 2>&1; then
    failed=$((failed + 1))
    tail -n 40 "$logs/$name-build.log"
    echo "check: building $name failed (log: $logs/$name-build.log)"
    return 1
  fi
  grep -A3 "CMake Warning" "$logs/$name-build.log" || true
  return 0
}

# run_ctest NAME CTEST_ARGS...: runs the tests of build/check/NAME and counts each one.
run_ctest() {
  name=$1
  shift
  log="$logs/$name-ctest.log"
  ctest --test-dir "build/check/$name" --output-on-failure -j "$jobs" "$@" >"$log" 2>&1
  status=$?
  # One line per test: its outcome (passed, failed, skipped) and its name.
  outcomes=$(awk '
    / Test +#[0-9]+: / {
      label = $0
      sub(/^.* Test +#[0-9]+: /, "", label)
      testname = label
      sub(/ .*$/, "", testname)
      if (label ~ /\*\*\*Skipped/) print "skipped", testname
      else if (label ~ / Passed +[0-9.]+ sec/) print "passed", testname
      else print "failed", testname
    }' "$log")
  p=$(echo "$outcomes" | grep -c '^passed ')
  f=$(echo "$outcomes" | grep -c '^failed ')
  s=$(echo "$outcomes" | grep -c '^skipped ')
  passed=$((passed + p))
  failed=$((failed + f))
  echo "check: $name: $p passed, $f failed, $s skipped"
  if [ "$f" -gt 0 ]; then
    echo "check: $name failed: $(echo "$outcomes" | sed -n 's/^failed //p' | tr '\n' ' ')(log: $log)"
  elif [ "$status" -ne 0 ]; then
    failed=$((failed + 1))
    tail -n 20 "$log"
    echo "check: $name: ctest failed (log: $log)"
  fi
  for t in $(echo "$outcomes" | sed -n 's/^skipped //p'); do
    case $t in
      format) skip "format ($name)" "clang-format 14 is missing" ;;
      tidy) skip "tidy ($name)" "clang-tidy 14 is missing" ;;
      web) skip "web ($name)" "emscripten, Chromium or npm is missing" ;;
      *) skip "$t ($name)" "does not apply to this build" inapplicable ;;
    esac
  done
}

# step NAME COMMAND...: one step whose exit status 77 means skipped.
step() {
  name=$1
  shift
  log="$logs/$name.log"
  echo "check: $name"
  "$@" >"$log" 2>&1
  status=$?
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
  elif [ "$status" -eq 77 ]; then
    skip "$name" "$(tail -n 1 "$log" | sed "s/^$name: skipped, //")"
  else
    failed=$((failed + 1))
    tail -n 40 "$log"
    echo "check: $name failed (log: $log)"
  fi
}

if build release -DCMAKE_BUILD_TYPE=Release -DDBMS_WERROR=ON -DDBMS_TESTS=ON; then
  run_ctest release
fi
if build sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDBMS_SANITIZE=ON -DDBMS_WERROR=ON -DDBMS_TESTS=ON; then
  run_ctest sanitize -LE 'format|tidy|package|web'
fi
if build plain -DCMAKE_BUILD_TYPE=Release -DDBMS_WERROR=ON -DDBMS_TESTS=ON -DDBMS_LINE_EDITOR=OFF \
     -- dbms terminal_session; then
  run_ctest plain -L terminal
fi
step memcheck tests/memcheck.sh build/check/release
step fuzz tests/fuzz/run.sh 60

summary="check: $passed passed, $failed failed, $skipped skipped"
[ -n "$reasons" ] && summary="$summary ($reasons)"
echo "$summary"
[ "$failed" -eq 0 ]
