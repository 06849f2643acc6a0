#!/usr/bin/env bash
# The intro without a display: the text screen in the terminal, the menu key
# read from it, and mode 0x13 missing (status 3) with a one-line reason.
set -euo pipefail
run_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$run_dir/intro" "$run_dir/mod" "$run_dir/quirn" "$work/"
cd "$work"
rc=0
printf '2' | env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy ./intro \
  >terminal.out 2>terminal.err || rc=$?
fail() { echo "terminal test: $*" >&2; cat terminal.out terminal.err >&2; exit 1; }
[ "$rc" -eq 3 ] || fail "status $rc, wanted 3"
grep -qx "                       ANOTHER INTRO BY ZORVELINE" terminal.out || fail "no title line"
grep -qx " \[1\] - Pc Speaker Shitty Sound          \[2\] - Great SoundBlaster" terminal.out || fail "no menu line"
[ "$(wc -l <terminal.err)" -eq 1 ] || fail "the reason should be one line"
grep -q "no window could be opened" terminal.err || fail "no reason given"
echo "terminal test: passed"
