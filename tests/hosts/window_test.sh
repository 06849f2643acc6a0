#!/usr/bin/env bash
# The intro in a real window on a virtual X display with a window manager,
# as a user runs it: the menu, a key for the picture, a key to end; the
# window's own keys, each with its main effect and none of them ending the
# intro; and the window host's ways out (SIGTERM at the menu and in the
# picture). Needs Xvfb, xdotool, openbox (for fullscreen), setxkbmap, xprop
# and ffmpeg. Every step waits for what it means (a window, a title, a
# screenshot of the picture, a line on standard error), never for a time,
# and gives up only after two minutes.
set -euo pipefail
run_dir=$1
for tool in Xvfb xdotool openbox setxkbmap xprop ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "window test: needs $tool (sudo apt-get install xvfb xdotool openbox x11-xkb-utils x11-utils ffmpeg)" >&2; exit 1; }
done
source "$(dirname "$0")/waiting.sh"
await_log=intro.err
work=$(mktemp -d)
wm=""
pid=""
# A display of its own: Xvfb takes the first free number and says which
# once it takes connections (so two tests at once never share one).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "window test: $*" >&2; exit 1; }
display_up() {
  kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start"
  grep -q '^[0-9]' "$work/display" 2>/dev/null
}
await "the X display" display_up
export DISPLAY=":$(head -1 "$work/display")" SDL_AUDIODRIVER=dummy
# Fullscreen is the window manager's to grant, as on a desktop.
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
wm_running() {
  kill -0 "$wm" 2>/dev/null || fail "openbox did not start"
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}
await "the window manager" wm_running

# A folder of its own with the intro's files, so that the run folder is
# never touched.
cp "$run_dir/intro" "$run_dir/mod" "$run_dir/quirn" "$work/"
cd "$work"
mkdir shots

start() {  # start [OPTION...]; the intro's PATH is intro_path
  PATH=${intro_path:-$PATH} INTRO_STATS=1 ./intro "$@" >intro.out 2>intro.err &
  pid=$!
  wid=$(timeout "$patience" xdotool search --sync --onlyvisible --name "ANOTHER INTRO BY ZORVELINE" | head -1) \
    || fail "no window appeared: $(cat intro.err)"
  focus
}
focus() { xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid" 2>/dev/null || true; }
key() { focus; xdotool key "$@"; }
ended() { ! kill -0 "$pid" 2>/dev/null; }
finish() {  # waits for the intro and checks its status
  local want=$1 rc=0
  await "the intro's end ($2)" ended
  wait "$pid" || rc=$?
  pid=""
  [ "$rc" -eq "$want" ] || fail "$2: status $rc, wanted $want: $(cat intro.err)"
}
running() { kill -0 "$pid" 2>/dev/null || fail "intro ended after $1: $(cat intro.err)"; }
count() { ls "$1"/*."$2" 2>/dev/null | wc -l; }  # count FOLDER EXT
has_count() { [ "$(count "$1" "$2")" -ge "$3" ]; }
said() { grep -q "$1" intro.err; }
# Capture N of a kind in the folder, once it is there (a recording is
# finished after it stops).
nth() {  # nth EXT N [FOLDER]
  local folder=${3:-shots}
  await "capture $2 (.$1)" has_count "$folder" "$1" "$2"
  ls "$folder"/*."$1" | sort | sed -n "$2p"
}
# A screenshot taken now (Ctrl+F5), once written; its name.
shot() {  # shot [FOLDER]
  local folder=${1:-shots} n
  n=$(($(count "$folder" png) + 1))
  key ctrl+F5
  nth png "$n" "$folder"
}
size_of() { ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$1"; }
# The title picture is on the display (a screenshot of it is 640 x 480 by
# default, 320 x 200 with --shot-scale 1; the menu's text mode gives
# 1600 x 1200 or 720 x 400) and moving: the intro's frame loop runs, so it
# has taken the keyboard's state and plays, and a key now ends it.
picture_size=640,480
picture_shown() { first_picture=$(shot "$1") && [ "$(size_of "$first_picture")" = "$picture_size" ]; }
picture_moves() { ! cmp -s "$first_picture" "$(shot "$1")"; }
await_picture() {
  await "the title picture" picture_shown "${1:-shots}"
  await "the title picture's scroller" picture_moves "${1:-shots}"
}
geometry() { xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p'; }

# Options, before any window: --help lists the window's keys, a bad option is 64.
for k in Ctrl+F5 Ctrl+F6 Ctrl+F7 Ctrl+Alt+F5; do
  ./intro --help | grep -q "$k" || fail "--help does not list the window's key $k"
done
rc=0; ./intro --shot-scale 9 2>/dev/null || rc=$?
[ "$rc" -eq 64 ] || fail "--shot-scale 9: status $rc, wanted 64"
rc=0; ./intro --capture-dir missing 2>/dev/null || rc=$?
[ "$rc" -eq 64 ] || fail "--capture-dir missing: status $rc, wanted 64"

# Menu, picture, end (its screenshots into the run's folder).
start
key 2
await_picture .
running "the menu key"
key space
finish 0 "space in the picture"

# The window's keys in the picture, in turn: what each must do.
shot_4_3() {  # a PNG of the display as the window shows it: 4:3, each pixel sharp
  local f; f=$(nth png $((shots_before + 1)))
  [ "$(size_of "$f")" = "640,480" ] || fail "screenshot $f is $(size_of "$f"), not 640 x 480"
  ffmpeg -v error -i "$f" -f null - || fail "screenshot $f does not decode"
  grep -q "screenshot shots/.*png" intro.err || fail "the screenshot's name was not printed: $(cat intro.err)"
}
title_paused() { xdotool getwindowname "$wid" | grep -q paused; }
title_plain() { ! title_paused; }
paused() {  # the title says so, and the picture stands still
  await "the title's paused" title_paused
  # Two screenshots 0.7 s apart (a span, not a wait: any span must show it).
  still=$(shot)
  sleep 0.7
  cmp -s "$still" "$(shot)" || fail "the picture moved while paused"
}
moved() { ! cmp -s "$still" "$(shot "${1:-shots}")"; }  # moved [FOLDER]: since the shot $still
resumed() {  # the picture moves again
  await "the title without paused" title_plain
  await "a moving picture after the pause" moved
}
window_is() { [ "$(geometry)" = "$1" ]; }
fullscreen() { await "fullscreen (the window is $(geometry))" window_is 1280x1024; }
windowed() { await "the window back from fullscreen (it is $(geometry))" window_is 960x720; }
server_took_it() {  # X takes Ctrl+Alt+F5 (a console switch): nothing happens
  shot >/dev/null  # the window has handled every key before the screenshot's
  [ "$(count shots mp4)" -eq "$videos" ] && [ "$(said_times "intro: recording shots/")" -eq "$videos" ] \
    || fail "a recording started without its F5"
  # From here on the display passes Ctrl+Alt+F5 on, as a desktop set up so does.
  setxkbmap -option srvrkeys:none
}
said_times() { grep -c "$1" intro.err || true; }
recordings_said() { [ "$(said_times "intro: recording shots/.*mp4")" -gt "$videos" ]; }
recording() {
  await "a recording" recordings_said
  recording_from=$(date +%s.%N)
  # About 2 s of the intro: the span the recording must hold.
  sleep 1.7
}
videos=0
recorded() {  # a video at 640 x 480, 70.086 frames a second, with its sound
  videos=$((videos + 1))
  local f; f=$(nth mp4 "$videos")
  [ "$(size_of "$f")" = "640,480" ] || fail "recording $f is $(size_of "$f"), not 640 x 480"
  local rate; rate=$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "$f")
  awk -v r="$rate" 'BEGIN { split(r, f, "/"); exit !(f[2] > 0 && f[1] / f[2] > 70.085 && f[1] / f[2] < 70.087) }' \
    || fail "recording $f is at $rate frames a second, not 70.086"
  ffprobe -v error -select_streams a:0 -show_entries stream=codec_type -of csv=p=0 "$f" | grep -q audio \
    || fail "recording $f has no sound"
  # It holds the intro from its start key to its stop key: that long at the
  # display's pace, which may fall behind the wall clock on a busy machine
  # but not run more than the sound device's few per cent ahead of it.
  local d span; d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")
  span=$(awk -v a="$recording_from" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  awk -v d="$d" -v s="$span" 'BEGIN { exit !(d > 0.3 && d < s * 1.1 + 0.5) }' \
    || fail "recording $f lasts $d s, not the $span s between its keys"
}
alt_shot() { nth png $((pngs_before_key + 1)) >/dev/null; }  # a screenshot more than before the key
title_has_note() { xdotool getwindowname "$wid" | grep -q "no mouse"; }
title_noted() { await "the title's note for Ctrl+F10" title_has_note; }
sound_recording() {
  await "a sound recording" said "recording the sound into shots/.*wav"
  sound_from=$(date +%s.%N)
  # About a second of the intro: the span the recording must hold (a span,
  # not a wait: its check is against the span measured, whatever it is).
  sleep 1.2
}
sound_recorded() {  # a WAV, 16-bit mono at 48000 Hz, of the span between its keys
  local f; f=$(nth wav 1)
  await "the sound recording's line" said "the sound recording shots/.*wav is written"
  local info; info=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 "$f")
  [ "$info" = "pcm_s16le,48000,1" ] || fail "sound recording $f is $info, not 16-bit mono at 48000 Hz"
  local d span; d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")
  span=$(awk -v a="$sound_from" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  awk -v d="$d" -v s="$span" 'BEGIN { exit !(d > 0.3 && d < s * 1.1 + 0.5) }' \
    || fail "sound recording $f lasts $d s, not the $span s between its keys"
  local peak; peak=$(ffmpeg -v error -i "$f" -af astats=metadata=1:reset=0,ametadata=print:key=lavfi.astats.Overall.Peak_level -f null - 2>&1 | sed -n 's/.*Peak_level=//p' | tail -1)
  awk -v p="${peak:--inf}" 'BEGIN { exit !(p > -40) }' || fail "sound recording $f is silent (peak $peak dBFS)"
}
table=(
  # key          what it must do
  "ctrl+F5       shot_4_3"
  "ctrl+F6       sound_recording"
  "ctrl+F6       sound_recorded"
  "ctrl+F7       recording"
  "ctrl+F7       recorded"
  "alt+F5        alt_shot"
  "ctrl+F10      title_noted"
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
await_picture
shots_before=$(count shots png)
for row in "${table[@]}"; do
  read -r keys check <<<"$row"
  pngs_before_key=$(count shots png)
  key "$keys"
  "$check"
  running "$keys"
done
key ctrl+F9
finish 0 "Ctrl+F9 after the window's keys"
# The emulated clock stood still while paused (the pause took 0.7 s at
# least): it ran no longer than the time not paused, allowing for the sound
# device's few per cent fast (a busy machine only makes it run less).
read -r emulated wall paused_s < <(sed -n 's/.*emulated clock ran \([0-9.]*\) s in \([0-9.]*\) s, \([0-9.]*\) s.*/\1 \2 \3/p' intro.err)
awk -v e="$emulated" -v w="$wall" -v p="$paused_s" 'BEGIN { exit !(p > 0.7 && e < (w - p) * 1.1 + 0.3) }' \
  || fail "pause did not stop the emulated clock: it ran $emulated s in $wall s, $paused_s s paused"

# --shot-scale 1: the display's own pixels; SIGTERM while recording
# finishes the video; recording without ffmpeg: a message and nothing else.
mkdir scaled
start --capture-dir scaled --shot-scale 1
key 2
scaled_picture() { [ "$(size_of "$(shot scaled)")" = "320,200" ]; }
await "a 320 x 200 screenshot with --shot-scale 1" scaled_picture
key ctrl+alt+F5
await "a recording" said "recording scaled/.*mp4"
# Once a frame after the start has been shown, the recording holds it.
still=$(shot scaled)
await "a frame shown while recording" moved scaled
kill -TERM "$pid"
finish 0 "SIGTERM while recording"
f=$(nth mp4 1 scaled)
[ "$(size_of "$f")" = "320,240" ] || fail "--shot-scale 1: the recording is $(size_of "$f")"
mkdir bare
intro_path=/nonexistent start --capture-dir bare
key ctrl+alt+F5
await "a message for a recording without ffmpeg" said "recording needs ffmpeg"
[ "$(count bare mp4)" -eq 0 ] || fail "a recording without ffmpeg left a file"
running "ctrl+alt+F5 without ffmpeg"
kill -TERM "$pid"
finish 0 "SIGTERM at the menu"

# A stop signal in the picture ends through the intro's own ending: Ctrl+C,
# a closed terminal's SIGHUP, Ctrl+\'s SIGQUIT.
for signal in INT HUP QUIT; do
  start
  key 1
  await_picture .
  kill -"$signal" "$pid"
  finish 0 "SIG$signal in the picture"
done
echo "window test: passed"
