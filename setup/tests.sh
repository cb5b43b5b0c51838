#!/bin/sh
# Installs what the tests need and is missing, the web playground's tools included (setup/web.sh,
# which also builds the page), then runs every test (tests/check.sh).
set -eu
cd "$(dirname "$0")/.."
setup/packages.sh tests
setup/web.sh || echo "tests: the web playground could not be set up: its test will say why"
exec tests/check.sh
