#!/usr/bin/env bash
# The batch form of introtool render on many cores, and the memory of a
# render whatever its length:
# - a batch of 32 modules made of Debian's tecnoballz-data modules (each
#   playable one twice, the first four a third time, under names of their
#   own), rendered to WAV with -j 1, 2, 4 and 8: the wall-clock time (the
#   best of BATCH_ROUNDS runs, default 3) and the speed-up over -j 1;
# - the largest resident size of a 1-minute and a 30-minute render.
#   bench/batch_figures.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
introtool="$build/run/introtool"
[ -x "$introtool" ] || bash "$root/scripts/build"
modules=/usr/share/games/tecnoballz/musics
if [ ! -d "$modules" ]; then
  echo "batch_figures: Debian's tecnoballz-data is not installed (sudo apt-get install tecnoballz-data)" >&2
  exit 1
fi
rounds="${BATCH_ROUNDS:-3}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The modules this player plays (one of the data's files is an XM).
playable=()
for m in "$modules"/*.mod; do
  if "$introtool" info "$m" 2>/dev/null | grep -q '^play time:'; then playable+=("$m"); fi
done
mkdir "$work/in"
n=0
for copy in a b c; do
  for m in "${playable[@]}"; do
    [ "$n" -lt 32 ] || break
    cp "$m" "$work/in/$copy-$(basename "$m")"
    n=$((n + 1))
  done
done
sound=$("$introtool" render "$work"/in/*.mod --out-dir "$work" -j 8 2>&1 >/dev/null | sed -n 's/.*: \([0-9:.]*\) of sound.*/\1/p')
rm -f "$work"/*.wav
echo "batch: $n modules, $sound of sound, on $(nproc) processors"

seconds() {
  local best=""
  for _ in $(seq "$rounds"); do
    mkdir -p "$work/out"
    local start end t
    start=$(date +%s.%N)
    "$introtool" render "$work"/in/*.mod --out-dir "$work/out" -j "$1" 2>/dev/null
    end=$(date +%s.%N)
    rm -rf "$work/out"
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

printf '%4s %9s %9s %10s\n' -j seconds speed-up per-job
one=""
for j in 1 2 4 8; do
  t=$(seconds "$j")
  [ -n "$one" ] || one=$t
  up=$(echo "$one / $t" | bc -l)
  printf '%4d %8.2fs %9.2f %10.2f\n' "$j" "$t" "$up" "$(echo "$up / $j" | bc -l)"
done

# Memory: the same song for one minute and for thirty.
song="${playable[0]}"
for s in 60 1800; do
  kib=$(/usr/bin/time -f %M "$introtool" render "$song" --seconds "$s" --wav "$work/m.wav" 2>&1 >/dev/null | tail -1)
  printf 'render of %4d s: %6d KiB largest resident size\n' "$s" "$kib"
done
