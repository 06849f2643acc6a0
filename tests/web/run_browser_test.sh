#!/usr/bin/env bash
# Runs the web page's browser test: SITE is the built page, RUN the native
# run folder. Installs the browser driver from npm beside the test when it
# is missing (never a browser: the test drives Debian's Chromium); with
# `install` alone, only that.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
install_driver() {
  [ -d "$here/node_modules/playwright-core" ] && return
  command -v npm >/dev/null || { echo "web test: needs npm: sudo apt-get install npm" >&2; exit 1; }
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix "$here" --no-audit --no-fund >&2
}
if [ "${1:-}" = install ]; then
  install_driver
  exit 0
fi
site="$1" run="$2"
if [ ! -f "$site/intro_core.wasm" ]; then
  echo "web test: no built page in $site: run scripts/build-web first (./run-tests does)" >&2
  exit 1
fi
command -v chromium >/dev/null || { echo "web test: needs Debian's chromium: sudo apt-get install chromium" >&2; exit 1; }
install_driver
echo "web test: Node.js $(node --version), $(chromium --version 2>/dev/null)" >&2
exec node "$here/browser_test.mjs" "$site" "$run"
