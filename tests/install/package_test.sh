#!/usr/bin/env bash
# The Debian package of this build, made into this test's own temporary
# folder by scripts/package (lintian without errors, the desktop entry
# valid): its Depends are the library packages the programs link, found
# by dpkg-shlibdeps, and it holds only /usr.
#   package_test.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }
bash "$source_dir/scripts/package" --no-build "$work" >"$work/package.log" 2>&1 || { cat "$work/package.log" >&2; fail "scripts/package failed"; }
deb=("$work"/zorveline-intro_*_amd64.deb)
[ -f "${deb[0]}" ] || fail "no .deb"
depends=$(dpkg-deb --field "${deb[0]}" Depends)
for library in libc6 libstdc++6 libsdl2-2.0-0 libpng16-16; do
  [[ "$depends" == *"$library "* ]] || fail "Depends lacks $library: $depends"
done
outside=$(dpkg-deb --contents "${deb[0]}" | awk '{ print $6 }' | grep -v '^\./usr/' | grep -v '^\./$' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
echo "package test: passed (Depends: $depends)"
