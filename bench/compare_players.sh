#!/usr/bin/env bash
# Renders the same modules to WAV with this player (introtool render) and
# with Debian's general-purpose module players (xmp, openmpt123), and prints
# the ratios of their whole-process times. Installs the players if missing.
#   bench/compare_players.sh [MODULE ...]     (default: the shipped tune)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
introtool="$root/build/run/introtool"
[ -x "$introtool" ] || bash "$root/scripts/build"
for p in xmp openmpt123; do
  command -v "$p" >/dev/null || bash "$root/scripts/setup"
done
modules=("$@")
[ ${#modules[@]} -gt 0 ] || modules=("$root/build/generated/intro.mod")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The best of three runs' wall-clock seconds.
best() {
  local best=""
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    local t
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

printf '%-28s %10s %10s %10s %8s %8s\n' module introtool xmp openmpt123 xmp/it mpt/it
for m in "${modules[@]}"; do
  ours=$(best "$introtool" render "$m" --wav "$work/ours.wav")
  theirs_xmp=$(best xmp --quiet -o "$work/xmp.wav" "$m")
  cp "$m" "$work/module.mod"  # openmpt123 --render writes FILE.wav beside FILE
  theirs_mpt=$(best openmpt123 --quiet --force --render "$work/module.mod")
  printf '%-28s %9.3fs %9.3fs %9.3fs %8.2f %8.2f\n' "$(basename "$m")" "$ours" "$theirs_xmp" "$theirs_mpt" \
    "$(echo "$theirs_xmp / $ours" | bc -l)" "$(echo "$theirs_mpt / $ours" | bc -l)"
done
