#!/usr/bin/env bash
# The window's sound on a loaded machine: a busy loop on every core at low
# priority, a screenshot of the whole screen every half second and the
# window resized every few seconds, while the music plays. The sound that
# reached the device (SDL's disk driver writes it to a file) is searched
# for gaps of silence; the intro reports its own underruns and how far the
# sound heard was from each frame shown.
#   bench/window_load.sh [SECONDS] [RUNS]      (default 60 s of music, 3 runs)
# Uses a virtual display (Xvfb) of its own, INTRO_SCREEN in size (default
# 1920x1080); the screenshot is taken with xwd, or with INTRO_SHOT=ffmpeg
# through ffmpeg's x11grab. INTRO_RUN_DIR names the folder of the intro and
# its files (default build/run).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds=${1:-60}
runs=${2:-3}
run="$(cd "${INTRO_RUN_DIR:-$root/build/run}" && pwd)"
bin="$(dirname "$run")/bench"
[ -x "$run/intro" ] && [ -x "$bin/sound_gaps" ] || bash "$root/scripts/build" test
screen=${INTRO_SCREEN:-1920x1080}
shooter=xwd
[ "${INTRO_SHOT:-xwd}" = ffmpeg ] && shooter=ffmpeg
for tool in Xvfb xdotool "$shooter"; do
  command -v "$tool" >/dev/null || {
    echo "window_load: needs Xvfb, xdotool and $shooter: sudo apt-get install xvfb xdotool x11-apps ffmpeg" >&2
    exit 1
  }
done

work=$(mktemp -d)
helpers=()
pid=""
xvfb=""
stop_helpers() {
  for p in "${helpers[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${helpers[@]}"; do wait "$p" 2>/dev/null || true; done
  helpers=()
}
cleanup() {
  stop_helpers
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=":$((100 + $$ % 400))"
Xvfb "$DISPLAY" -screen 0 "${screen}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
cp "$run/intro" "$run/mod" "$run/quirn" "$work/"
cd "$work"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw"

# The screenshot: Debian's xwd, or a PNG through ffmpeg's x11grab (which
# also encodes it, at normal priority).
if [ "$shooter" = ffmpeg ]; then
  shot="ffmpeg -nostdin -loglevel quiet -f x11grab -video_size $screen -i $DISPLAY -frames:v 1 -y $work/shot.png"
else
  shot="xwd -root -silent >/dev/null 2>&1"
fi
cores=$(nproc)
echo "window under load: $seconds s of music, $cores busy loops at nice 19, a screenshot ($shooter) of the $screen screen every 0.5 s, a resize every 3 s"
for r in $(seq "$runs"); do
  rm -f sound.raw
  INTRO_STATS=1 ./intro >intro.out 2>intro.err &
  pid=$!
  wid=$(timeout 10 xdotool search --sync --onlyvisible --name "ANOTHER INTRO BY ZORVELINE" | head -1)
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  sleep 0.3
  xdotool key 2
  sleep 1  # the music starts
  for _ in $(seq "$cores"); do
    nice -n 19 bash -c 'while :; do :; done' &
    helpers+=($!)
  done
  bash -c "while :; do $shot; sleep 0.5; done" &
  helpers+=($!)
  bash -c "sizes=(960x720 640x480 1280x960 800x600 1440x1080); i=0
    while :; do sleep 3; s=\${sizes[i++ % 5]}; xdotool windowsize $wid \${s%x*} \${s#*x} || true; done" &
  helpers+=($!)
  sleep "$seconds"
  stop_helpers
  xdotool windowfocus "$wid" 2>/dev/null || true
  xdotool key space
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  wait "$pid" || true
  pid=""
  gaps=$("$bin/sound_gaps" sound.raw)
  underruns=$(sed -n 's/.*audio underruns: \([0-9]*\);.*/\1/p' intro.err)
  lead=$(sed -n 's/.*ahead at least, \(.*\)/\1/p' intro.err)
  sync=$(sed -n 's/.*frames shown, [0-9]* left out; the sound heard was //p' intro.err)
  shown=$(sed -n 's/.*; \([0-9]*\) frames shown, \([0-9]*\) left out;.*/\1 frames shown, \2 left out/p' intro.err)
  echo "  run $r: at the device $gaps; the intro counted ${underruns:-?} underruns"
  echo "    sync: the sound heard was ${sync:-not measured}"
  echo "    $shown; the sound made ahead of the sound heard: ${lead:-?}"
  grep -v "frames shown\|audio underruns\|CRITICAL\|emulated clock" intro.err | sed 's/^/    /' || true
done
