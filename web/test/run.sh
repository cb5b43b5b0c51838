#!/bin/sh
# The web playground's test: builds the page (setup/web.sh --no-install), runs the glue's
# unit tests in Node and drives the page in headless Chromium against the console.
#
#   web/test/run.sh DBMS_PROGRAM [LOG_DIR]
#
# DBMS_PROGRAM is the console the page's answers are checked against; the log, the figures
# and a screenshot go to LOG_DIR (build/web-logs by default). Exits 77 (skipped) when a tool
# the page needs is missing or its libraries' sources were not fetched: setup/web.sh
# installs and fetches them.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: web/test/run.sh DBMS_PROGRAM [LOG_DIR]" >&2
  exit 2
fi
dbms=$(realpath "$1")
logs=${2:-$root/build/web-logs}
mkdir -p "$logs"
logs=$(realpath "$logs")

for tool in emcmake em++ chromium node npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "web: $tool is missing: the web test is skipped (setup/web.sh installs it)"
    exit 77
  fi
done

status=0
"$root/setup/web.sh" --no-install || status=$?
[ "$status" -eq 0 ] || exit "$status"

# The browser's driver, as package-lock.json pins it, from the npm registry.
if [ ! -d "$here/node_modules/puppeteer-core" ]; then
  if ! (cd "$here" && npm ci --no-audit --no-fund); then
    echo "web: puppeteer-core could not be installed: the web test is skipped"
    exit 77
  fi
fi

export NODE_PATH=/usr/share/nodejs
export DBMS_WEB_ENGINE="$root/build/web-obj/dbms_engine.js"
node --test "$here/glue_test.mjs"
node "$here/browser_test.mjs" --page "$root/build/web/index.html" --dbms "$dbms" --logs "$logs"
