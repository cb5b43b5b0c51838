#!/bin/sh
# Checks that every C++ source and header is formatted by the project's .clang-format with
# clang-format 14. Exits 77 (skipped) when clang-format 14 is not installed.
set -eu
cd "$(dirname "$0")/.."
tool=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null 2>&1 &&
     "$candidate" --version | grep -q "version 14\."; then
    tool=$candidate
    break
  fi
done
if [ -z "$tool" ]; then
  echo "clang-format 14 is not installed: the format check is skipped"
  exit 77
fi
find src tests bench web/glue -type f \( -name '*.cpp' -o -name '*.h' \) -print |
  xargs "$tool" --dry-run --Werror
