#!/bin/sh
# Installs what the tests need and is missing, then runs every test (tests/check.sh).
set -eu
cd "$(dirname "$0")/.."
setup/packages.sh tests
exec tests/check.sh
