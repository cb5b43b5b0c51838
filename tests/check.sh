#!/bin/sh
# Builds the console and runs every test: in a Release build, in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and once under valgrind's memcheck; then
# fuzzes the statements for a minute over the seed corpus.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DDBMS_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDBMS_SANITIZE=ON -DDBMS_WERROR=ON
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

tests/memcheck.sh
tests/fuzz/run.sh 60
