#!/bin/sh
# Builds the statement fuzzer with clang and runs it over the checked-in corpus for the given
# number of seconds (default 60). New inputs and any crash go to a temporary folder, which is
# kept when an input fails; the checked-in corpus is only read. Without a clang that can build
# fuzzers the run is skipped with exit status 77, unless CI=true, when it fails.
set -eu
cd "$(dirname "$0")/../.."
seconds=${1:-60}
jobs=${DBMS_JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs" -gt 4 ] && jobs=4

work=$(mktemp -d "${TMPDIR:-/tmp}/dbms-fuzz-XXXXXX")
keep=""
trap '[ -n "$keep" ] || rm -rf "$work"' EXIT

printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
  > "$work/probe.cpp"
if ! command -v clang++ >/dev/null 2>&1 ||
   ! clang++ -fsanitize=fuzzer,address,undefined "$work/probe.cpp" -o "$work/probe" >/dev/null 2>&1; then
  if [ "${CI:-}" = true ]; then
    echo "fuzz: clang++ cannot build fuzzers" >&2
    exit 1
  fi
  echo "fuzz: skipped, clang++ cannot build fuzzers"
  exit 77
fi

cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDBMS_FUZZ=ON -DDBMS_TESTS=OFF -DDBMS_WERROR=ON
cmake --build build/fuzz -j "$jobs" --target fuzz_statements

mkdir "$work/corpus" "$work/artifacts"
# AddressSanitizer holds freed blocks back to catch late uses, and keeps the memory of every
# block size at the most it ever held. The driver gives the held blocks back after each input;
# a smaller hold keeps what one input can add to the run's size small. Options the caller sets
# in ASAN_OPTIONS come later and win.
ASAN_OPTIONS="quarantine_size_mb=16${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export ASAN_OPTIONS
if ! build/fuzz/tests/fuzz/fuzz_statements -max_total_time="$seconds" -max_len=4096 -timeout=10 \
     -rss_limit_mb=2048 -print_final_stats=1 -dict=tests/fuzz/dbms.dict \
     -artifact_prefix="$work/artifacts/" "$work/corpus" tests/fuzz/corpus; then
  keep=1
  echo "fuzz: failing inputs kept in $work/artifacts" >&2
  for artifact in "$work"/artifacts/*; do
    [ -f "$artifact" ] || continue
    echo "fuzz: failing input $(basename "$artifact"):" >&2
    od -c "$artifact" | head -40 >&2
  done
  exit 1
fi
