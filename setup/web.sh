#!/bin/sh
# Builds the web playground: build/web/, a folder of static files (index.html, style.css,
# page.js, worker.js and engine.js, the engine compiled to WebAssembly with its module inside)
# that a browser opens from the disk or any static host serves.
#
#   setup/web.sh                installs what is missing, then builds
#   setup/web.sh --no-install   builds with what is there; exits 77 when a tool is missing
#
# The engine is compiled with Debian's emscripten from the project's own sources. Its libraries
# are compiled from Debian's source packages (libzstd, libcsv, and mini-gmp from gmp), fetched
# once into build/web-deps with apt-get source through a list of source archives of its own:
# the system's apt configuration is left as it is. The browser test (web/test/run.sh) also
# needs chromium and npm, which are installed here too.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

install=1
case "${1:-}" in
  --no-install) install="" ;;
  "") ;;
  *) echo "usage: setup/web.sh [--no-install]" >&2; exit 2 ;;
esac

# Debian's emscripten runs its tools with Debian's Node, which finds its modules there.
export NODE_PATH=/usr/share/nodejs

if [ -n "$install" ]; then
  setup/packages.sh web
else
  missing=$(setup/packages.sh --missing web | tr '\n' ' ')
  if [ -n "$missing" ]; then
    echo "web: missing: ${missing% } (setup/web.sh installs them)" >&2
    exit 77
  fi
fi

# The libraries' sources, from Debian's archive of the release this machine runs.
deps=$root/build/web-deps
if ! ls -d "$deps"/src/libzstd-*/lib "$deps"/src/libcsv-*/libcsv.c "$deps"/src/gmp-*/mini-gmp >/dev/null 2>&1; then
  if [ -z "$install" ]; then
    echo "web: the libraries' sources are not in $deps (setup/web.sh fetches them)" >&2
    exit 77
  fi
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  if [ -z "$codename" ]; then
    echo "web: /etc/os-release names no release to fetch sources from" >&2
    exit 1
  fi
  rm -rf "$deps"
  mkdir -p "$deps/apt/lists/partial" "$deps/apt/cache/archives/partial" "$deps/src"
  # The release's own sources: the engine uses these libraries on its own data only.
  # The archive the system's own apt configuration names for the release (not its security one).
  archive=$( { sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/*.sources 2>/dev/null;
               awk '$1 == "deb" { print $2 }' /etc/apt/sources.list 2>/dev/null; } |
             tr ' ' '\n' | grep -v -e security -e '^$' | head -n 1)
  if [ -z "$archive" ]; then
    echo "web: the system's apt configuration names no Debian archive to fetch sources from" >&2
    exit 1
  fi
  echo "deb-src $archive $codename main" >"$deps/apt/sources.list"
  apt_options="-o Dir::Etc::SourceList=$deps/apt/sources.list -o Dir::Etc::SourceParts=/nonexistent
    -o Dir::State::Lists=$deps/apt/lists -o Dir::Cache=$deps/apt/cache -o Debug::NoLocking=1"
  echo "web: fetching the sources of libzstd, libcsv and gmp from Debian"
  # shellcheck disable=SC2086
  apt-get $apt_options update
  # shellcheck disable=SC2086
  (cd "$deps/src" && apt-get $apt_options source libzstd libcsv gmp)
fi

jobs=2
emcmake cmake -S web -B build/web-obj -DCMAKE_BUILD_TYPE=Release -DDBMS_WEB_DEPS="$deps/src" \
  -DDBMS_WEB_OUT="$root/build/web"
cmake --build build/web-obj -j "$jobs"
# The test's browser driver, from the npm registry as web/test/package-lock.json pins it.
if [ -n "$install" ] && [ ! -d web/test/node_modules/puppeteer-core ]; then
  (cd web/test && npm ci --no-audit --no-fund)
fi
echo "web: the page is in build/web: open build/web/index.html in a browser"
