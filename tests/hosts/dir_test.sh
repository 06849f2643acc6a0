#!/usr/bin/env bash
# intro --dir DIR in a window on a virtual X display, started from another
# folder: the intro's lock is on DIR (introcap there is refused, 75), its
# files are read there (a DIR without them gives the run time's "file not
# found", naming DIR), and nothing is written where it was started. Every
# step waits for what it means, never for a time.
set -euo pipefail
run_dir=$1
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "dir test: needs $tool (sudo apt-get install xvfb xdotool)" >&2; exit 1; }
done
work=$(mktemp -d)
pid=""
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "dir test: $*" >&2; cat "$work/intro.err" >&2 2>/dev/null || true; exit 1; }
source "$(dirname "$0")/waiting.sh"
display_up() { kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start"; grep -q '^[0-9]' "$work/display" 2>/dev/null; }
await "the X display" display_up
export DISPLAY=":$(head -1 "$work/display")" SDL_AUDIODRIVER=dummy

mkdir "$work/run" "$work/empty" "$work/elsewhere"
cp "$run_dir/mod" "$run_dir/quirn" "$work/run/"
cd "$work/elsewhere"
start() {  # start DIR
  "$run_dir/intro" --dir "$1" >"$work/intro.out" 2>"$work/intro.err" &
  pid=$!
  wid=$(timeout "$patience" xdotool search --sync --onlyvisible --name "ANOTHER INTRO BY ZORVELINE" | head -1) \
    || fail "no window appeared"
}
ended() { ! kill -0 "$pid" 2>/dev/null; }
finish() {  # finish STATUS WHAT
  local rc=0
  await "the intro's end ($2)" ended
  wait "$pid" || rc=$?
  pid=""
  [ "$rc" -eq "$1" ] || fail "$2: status $rc, wanted $1"
}

# The lock is on DIR while the intro runs there.
start "$work/run"
rc=0
"$run_dir/introcap" --dir "$work/run" --until 0.1 2>"$work/cap.err" || rc=$?
[ "$rc" -eq 75 ] || fail "introcap in the intro's --dir: status $rc, wanted 75"
grep -q "another intro is running in $work/run " "$work/cap.err" || fail "introcap does not name the intro's folder: $(cat "$work/cap.err")"
kill -TERM "$pid"
finish 0 "SIGTERM at the menu"
cmp -s "$work/run/mod" "$run_dir/mod" || fail "mod in --dir is not as it was after the run"

# The files are read in DIR: without them, the run time's error 2 names DIR.
start "$work/empty"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key --window "$wid" 2
finish 2 "a --dir without the intro's files"
grep -q "in $work/empty was not found" "$work/intro.err" || fail "the missing file is not named in the --dir folder"

[ -z "$(ls -A "$work/elsewhere")" ] || fail "the intro wrote into the folder it was started in: $(ls -A "$work/elsewhere")"
echo "dir test: passed"
