#!/usr/bin/env bash
# The intro without a display: the text screen in the terminal, the menu key
# read from it, and mode 0x13 missing (status 3) with a one-line reason,
# said again as the last line.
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
# The reason before the menu, and again as the last line, after the key.
[ "$(wc -l <terminal.err)" -eq 2 ] || fail "the reason should be one line, and one at the end"
head -1 terminal.err | grep -q "no window could be opened" || fail "no reason given"
tail -1 terminal.err | grep -q "^intro: ended with status 3: there is no graphics mode without a window (no display" \
  || fail "the last line does not say why it ended"
# Through ALSA (on a machine without a sound card, its library's own
# reports of the failed open): none of them reach the terminal.
rc=0
printf '2' | env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=alsa ./intro \
  >terminal.out 2>terminal.err || rc=$?
[ "$rc" -eq 3 ] || fail "through ALSA: status $rc, wanted 3"
grep -q "^ALSA lib" terminal.err && fail "ALSA's own messages reached the terminal"
echo "terminal test: passed"
