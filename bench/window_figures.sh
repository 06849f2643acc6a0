#!/usr/bin/env bash
# What the intro costs in its window, measured as a user runs it: the time
# from starting the program to the menu on the screen, the processor time
# at the menu and while the music plays, the latter beside that of a bare
# SDL program doing the least the window does (bench/bare_window.cpp: a
# 960 x 96 strip of its window 70 times a second and 48 kHz sound), run at
# the same time on the same display, and how far the sound heard trails
# each frame shown.
#   bench/window_figures.sh [SECONDS]   (each processor measurement, default 20)
# Uses the display in DISPLAY, or a virtual one (Xvfb) when there is none;
# the sound goes to the default device, or to SDL's dummy device when no
# sound server runs (set SDL_AUDIODRIVER to choose). INTRO_RUN_DIR names
# the folder of the intro and its files (default build/run).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds=${1:-20}
run="$(cd "${INTRO_RUN_DIR:-$root/build/run}" && pwd)"
bare="$(dirname "$run")/bench/bare_window"
[ -x "$run/intro" ] && [ -x "$bare" ] || bash "$root/scripts/build" test
command -v xdotool >/dev/null || bash "$root/scripts/setup"

work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null || true
  [ -n "${bare_pid:-}" ] && kill "$bare_pid" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=":$((100 + $$ % 400))"
  Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
  display="a virtual display (Xvfb)"
else
  display="the display $DISPLAY"
fi
if [ -z "${SDL_AUDIODRIVER:-}" ] && ! { [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/pulse/native" ] || [ -n "${PULSE_SERVER:-}" ]; }; then
  export SDL_AUDIODRIVER=dummy
fi
cp "$run/intro" "$run/mod" "$run/quirn" "$work/"
cd "$work"

# Processor time of a process, all its threads, in nanoseconds.
cpu() { cat /proc/"$1"/task/*/schedstat | awk '{ns += $1} END {printf "%d", ns}'; }
percent() { printf "%.2f" "$(echo "100 * ($2 - $1) / (1000000000 * $seconds)" | bc -l)"; }

# Start-up: the program's own start (exec and libraries) is timed by a run
# that stops at once; the intro times the rest itself.
best=""
for _ in 1 2 3 4 5; do
  start=$(date +%s%N)
  ./intro - >/dev/null 2>&1 || true  # an argument: status 64 at once
  t=$((($(date +%s%N) - start) / 1000))
  if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
done
exec_ms=$(echo "scale=1; $best / 1000" | bc -l)

INTRO_STATS=1 ./intro >intro.out 2>intro.err &
pid=$!
timeout 10 xdotool search --sync --onlyvisible --name "ANOTHER INTRO BY ZORVELINE" >/dev/null
sleep 1
a=$(cpu "$pid"); sleep "$seconds"; b=$(cpu "$pid")
menu=$(percent "$a" "$b")
xdotool key 2
"$bare" &
bare_pid=$!
sleep 2
a=$(cpu "$pid"); c=$(cpu "$bare_pid"); sleep "$seconds"; b=$(cpu "$pid"); d=$(cpu "$bare_pid")
playing=$(percent "$a" "$b")
bare_playing=$(percent "$c" "$d")
ratio=$(printf "%.2f" "$(echo "($b - $a) / ($d - $c)" | bc -l)")
kill "$bare_pid"
wait "$bare_pid" || true
bare_pid=""
wid=$(xdotool search --onlyvisible --name "ANOTHER INTRO BY ZORVELINE" | head -1)
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid" 2>/dev/null || true
xdotool key space
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
wait "$pid" || true
pid=""
stats=$(grep "the menu on the screen" intro.err || true)
menu_ms=$(echo "$stats" | sed -n 's/.*on the screen \([0-9.]*\) ms.*/\1/p')
sync=$(echo "$stats" | sed -n 's/.*left out; //p')

echo "window figures on $display, sound: ${SDL_AUDIODRIVER:-the default device}"
echo "  start-up to the menu on the screen: $(echo "$exec_ms + ${menu_ms:-0}" | bc -l) ms ($exec_ms ms to start the program, ${menu_ms:-?} ms from there)"
echo "  processor at the menu: $menu% of a core"
echo "  processor while the music plays: $playing% of a core; the bare SDL program beside it: $bare_playing%; ratio $ratio"
echo "  sync: ${sync:-not measured (no sound device)}"
grep -h "underruns\|no sound device" intro.err | sed 's/^intro: /  /' || true
