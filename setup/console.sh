#!/bin/sh
# Installs what the console needs and is missing, builds it in build/release and starts it;
# any arguments go to the console.
set -eu
cd "$(dirname "$0")/.."
setup/packages.sh console
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs" --target dbms
exec build/release/dbms "$@"
