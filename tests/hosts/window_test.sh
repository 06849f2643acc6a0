#!/usr/bin/env bash
# The intro in a real window on a virtual X display with a window manager,
# as a user runs it: the menu, a key for the picture, a key to end; the
# window's own keys, each with its main effect and none of them ending the
# intro; and the window host's ways out (SIGTERM at the menu and in the
# picture). Needs Xvfb, xdotool, openbox (for fullscreen), setxkbmap and
# ffmpeg.
set -euo pipefail
run_dir=$1
for tool in Xvfb xdotool openbox setxkbmap ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "window test: needs $tool (sudo apt-get install xvfb xdotool openbox x11-xkb-utils ffmpeg)" >&2; exit 1; }
done
display=":$((100 + $$ % 400))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
work=$(mktemp -d)
wm=""
pid=""
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=$display SDL_AUDIODRIVER=dummy
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
# Fullscreen is the window manager's to grant, as on a desktop.
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
sleep 0.5

# A folder of its own with the intro's files, so that the run folder is
# never touched.
cp "$run_dir/intro" "$run_dir/mod" "$run_dir/quirn" "$work/"
cd "$work"
mkdir shots
fail() { echo "window test: $*" >&2; exit 1; }

start() {  # start [OPTION...]; the intro's PATH is intro_path
  PATH=${intro_path:-$PATH} INTRO_STATS=1 ./intro "$@" >intro.out 2>intro.err &
  pid=$!
  wid=$(timeout 10 xdotool search --sync --onlyvisible --name "ANOTHER INTRO BY ZORVELINE" | head -1) \
    || fail "no window appeared: $(cat intro.err)"
  focus
  sleep 0.3
}
focus() { xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid" 2>/dev/null || true; }
key() { focus; xdotool key "$@"; }
finish() {  # waits for the intro and checks its status
  local want=$1 rc=0
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; fail "intro did not end ($2)"; }
  wait "$pid" || rc=$?
  pid=""
  [ "$rc" -eq "$want" ] || fail "$2: status $rc, wanted $want: $(cat intro.err)"
}
running() { kill -0 "$pid" 2>/dev/null || fail "intro ended after $1: $(cat intro.err)"; }
# Capture N of a kind, once it is there (a recording is finished after it stops).
nth() {  # nth EXT N
  for _ in $(seq 200); do
    [ "$(ls shots/*."$1" 2>/dev/null | wc -l)" -ge "$2" ] && { ls shots/*."$1" | sort | sed -n "$2p"; return; }
    sleep 0.05
  done
  fail "capture $2 (.$1) did not appear: $(cat intro.err)"
}
size_of() { ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$1"; }
geometry() { xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p'; }

# Options, before any window: --help lists the window's keys, a bad option is 64.
./intro --help | grep -q "Ctrl+Alt+F5" || fail "--help does not list the window's keys"
rc=0; ./intro --shot-scale 9 2>/dev/null || rc=$?
[ "$rc" -eq 64 ] || fail "--shot-scale 9: status $rc, wanted 64"
rc=0; ./intro --capture-dir missing 2>/dev/null || rc=$?
[ "$rc" -eq 64 ] || fail "--capture-dir missing: status $rc, wanted 64"

# Menu, picture, end.
start
key 2
sleep 1
running "the menu key"
key space
finish 0 "space in the picture"

# The window's keys in the picture, in turn: what each must do.
shot_plain() {  # a PNG of the emulated display at its own size
  local f; f=$(nth png 1)
  [ "$(size_of "$f")" = "320,200" ] || fail "screenshot $f is $(size_of "$f"), not 320 x 200"
  ffmpeg -v error -i "$f" -f null - || fail "screenshot $f does not decode"
  grep -q "screenshot shots/.*png" intro.err || fail "the screenshot's name was not printed: $(cat intro.err)"
}
paused() {  # the title says so, and the picture stands still
  sleep 0.3
  xdotool getwindowname "$wid" | grep -q paused || fail "the title does not say paused: $(xdotool getwindowname "$wid")"
  key ctrl+F5; sleep 0.7; key ctrl+F5
  cmp -s "$(nth png 2)" "$(nth png 3)" || fail "the picture moved while paused"
}
resumed() {  # the picture moves again
  sleep 0.5
  xdotool getwindowname "$wid" | grep -q paused && fail "the title still says paused"
  key ctrl+F5
  cmp -s "$(nth png 3)" "$(nth png 4)" && fail "the picture did not move after the pause"
  true
}
fullscreen() {
  sleep 0.5
  [ "$(geometry)" = "1280x1024" ] || fail "not fullscreen: the window is $(geometry)"
}
windowed() {
  sleep 0.5
  [ "$(geometry)" = "960x720" ] || fail "not back from fullscreen: the window is $(geometry)"
}
server_took_it() {  # X takes Ctrl+Alt+F5 (a console switch): nothing happens
  sleep 0.3
  ls shots/*.mp4 >/dev/null 2>&1 && fail "a recording started without its F5"
  # From here on the display passes Ctrl+Alt+F5 on, as a desktop set up so does.
  setxkbmap -option srvrkeys:none
}
recording() {
  sleep 0.3
  grep -q "recording shots/.*mp4" intro.err || fail "no recording started: $(cat intro.err)"
  sleep 1.7
}
recorded() {  # a video at 640 x 480, 70.086 frames a second, with its sound
  local f; f=$(nth mp4 1)
  [ "$(size_of "$f")" = "640,480" ] || fail "recording $f is $(size_of "$f"), not 640 x 480"
  local rate; rate=$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "$f")
  awk -v r="$rate" 'BEGIN { split(r, f, "/"); exit !(f[2] > 0 && f[1] / f[2] > 70.085 && f[1] / f[2] < 70.087) }' \
    || fail "recording $f is at $rate frames a second, not 70.086"
  ffprobe -v error -select_streams a:0 -show_entries stream=codec_type -of csv=p=0 "$f" | grep -q audio \
    || fail "recording $f has no sound"
  local d; d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")
  awk -v d="$d" 'BEGIN { exit !(d > 1.5 && d < 3.5) }' || fail "recording $f lasts $d s, not about 2"
}
table=(
  # key          what it must do
  "ctrl+F5       shot_plain"
  "Pause         paused"
  "ctrl+p        resumed"
  "F11           fullscreen"
  "F11           windowed"
  "alt+Return    fullscreen"
  "alt+Return    windowed"
  "ctrl+alt+F5   server_took_it"
  "ctrl+alt+F5   recording"
  "ctrl+shift+F5 recorded"
)
start --capture-dir shots
key 2
sleep 1.5
for row in "${table[@]}"; do
  read -r keys check <<<"$row"
  key "$keys"
  "$check"
  running "$keys"
done
key space
finish 0 "space after the window's keys"
# The emulated clock stood still while paused (1 s or so of the run).
read -r emulated wall paused_s < <(sed -n 's/.*emulated clock ran \([0-9.]*\) s in \([0-9.]*\) s, \([0-9.]*\) s.*/\1 \2 \3/p' intro.err)
awk -v e="$emulated" -v w="$wall" -v p="$paused_s" 'BEGIN { exit !(p > 0.8 && e < w - 0.7) }' \
  || fail "pause did not stop the emulated clock: it ran $emulated s in $wall s, $paused_s s paused"

# --shot-scale; SIGTERM while recording finishes the video; recording
# without ffmpeg: a message and nothing else.
start --capture-dir shots --shot-scale 2
key 2
sleep 1
key ctrl+F5
f=$(nth png 5)
[ "$(size_of "$f")" = "640,480" ] || fail "--shot-scale 2: the screenshot is $(size_of "$f")"
key ctrl+alt+F5
sleep 1
kill -TERM "$pid"
finish 0 "SIGTERM while recording"
f=$(nth mp4 2)
[ "$(size_of "$f")" = "640,480" ] || fail "--shot-scale 2: the recording is $(size_of "$f")"
intro_path=/nonexistent start --capture-dir shots
key ctrl+alt+F5
sleep 0.5
grep -q "recording needs ffmpeg" intro.err || fail "no message for a recording without ffmpeg: $(cat intro.err)"
[ "$(ls shots/*.mp4 | wc -l)" -eq 2 ] || fail "a recording without ffmpeg left a file"
running "ctrl+alt+F5 without ffmpeg"
kill -TERM "$pid"
finish 0 "SIGTERM at the menu"

# A stop signal in the picture ends through the intro's own ending: Ctrl+C,
# a closed terminal's SIGHUP, Ctrl+\'s SIGQUIT.
for signal in INT HUP QUIT; do
  start
  key 1
  sleep 1
  kill -"$signal" "$pid"
  finish 0 "SIG$signal in the picture"
done
echo "window test: passed"
