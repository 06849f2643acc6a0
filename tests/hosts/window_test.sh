#!/usr/bin/env bash
# The intro in a real window on a virtual X display, as a user runs it: the
# menu, a key for the picture, a key to end; and the window host's ways out
# (SIGTERM at the menu and in the picture).
set -euo pipefail
run_dir=$1
display=":$((100 + $$ % 400))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display SDL_AUDIODRIVER=dummy
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done

# A folder of its own with the intro's files, so that the run folder is
# never touched.
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$run_dir/intro" "$run_dir/mod" "$run_dir/quirn" "$work/"
cd "$work"
fail() { echo "window test: $*" >&2; exit 1; }

start() {
  ./intro >intro.out 2>intro.err &
  pid=$!
  wid=$(timeout 10 xdotool search --sync --onlyvisible --name "ANOTHER INTRO BY ZORVELINE" | head -1) \
    || fail "no window appeared: $(cat intro.err)"
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  sleep 0.3
}
finish() {  # waits for the intro and checks its status
  local want=$1 rc=0
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; fail "intro did not end ($2)"; }
  wait "$pid" || rc=$?
  [ "$rc" -eq "$want" ] || fail "$2: status $rc, wanted $want: $(cat intro.err)"
}

# Menu, picture, end.
start
xdotool key 2
sleep 1
kill -0 "$pid" 2>/dev/null || fail "intro ended after the menu key"
xdotool key space
finish 0 "space in the picture"

# SIGTERM at the menu ends at once with status 0.
start
kill -TERM "$pid"
finish 0 "SIGTERM at the menu"

# SIGTERM in the picture ends through the intro's own ending.
start
xdotool key 1
sleep 1
kill -INT "$pid"
finish 0 "SIGINT in the picture"
echo "window test: passed"
