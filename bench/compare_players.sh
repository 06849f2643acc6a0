#!/usr/bin/env bash
# Renders the same modules to WAV with this player (introtool render, once
# through each of its sound devices) and with Debian's general-purpose
# module players (xmp, openmpt123), and prints the ratios of their
# whole-process wall-clock times: above 1, this player is the faster. Every
# command of a module runs once a round, side by side, and each keeps its
# best round, so that a busy machine slows them alike. The last column pairs
# them instead: the median over the rounds of xmp's time over ours in the
# same round, which a machine whose speed changes from minute to minute
# moves less than it moves the best rounds. Installs the players if
# missing. The processor time (user and system, best round) is shown
# beside: a single render runs the sound's output stages on a second
# processor (the speaker's on two more), so its processor time is more
# than its wall-clock time, where the other players use one.
#
# All write the same sound, 16-bit mono at 48000 Hz, each into a new file
# (the files of a round are removed between rounds, untimed); xmp also as
# a user runs it, into its default 16-bit stereo at 44100 Hz (column "xmp
# 44k2"). All render the same length: the song as xmp plays it (xmp's WAV
# tells),
# ours with --seconds. This player's pass can be longer than xmp's (its B
# jumps inside the pattern without resetting the row count, so some songs
# replay rows: fridge-in-space is 7:14 here and 4:40 in xmp), and comparing
# different lengths would compare nothing. openmpt123 plays the song as it
# finds it, which is xmp's length give or take a row.
#   bench/compare_players.sh [MODULE ...]
#     default: the shipped tune and, when Debian's tecnoballz-data is
#     installed, two of its modules (fridge-in-space, 7:14; mon-lapin)
#   BUILD_DIR  the build folder (default: build)
#   ROUNDS     the rounds (default: 5)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
rounds="${ROUNDS:-5}"
introtool="$build/run/introtool"
[ -x "$introtool" ] || bash "$root/scripts/build"
for p in xmp openmpt123 /usr/bin/time; do
  command -v "$p" >/dev/null || bash "$root/scripts/setup" test
done
modules=("$@")
if [ ${#modules[@]} -eq 0 ]; then
  modules=("$build/generated/intro.mod")
  tecnoballz=/usr/share/games/tecnoballz/musics
  for m in fridge-in-space_from_reg-zbb mon-lapin_reg-zbb; do
    [ -f "$tecnoballz/$m.mod" ] && modules+=("$tecnoballz/$m.mod")
  done
fi
# Every device of the table, at its example port.
mapfile -t devices < <("$introtool" devices | cut -f1)
# The sound this player writes.
xmp_format=(--mono --frequency 48000)
mpt_format=(--channels 1 --samplerate 48000)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seconds of wall-clock and of processor time a command takes, its output
# thrown away.
elapsed() {
  local start=$EPOCHREALTIME
  /usr/bin/time -f '%U + %S' -o "$work/cpu" "$@" >/dev/null 2>&1
  echo "$EPOCHREALTIME - $start" | bc -l
  bc -l <"$work/cpu"
}

printf '%-34s %8s %-10s %10s %10s %10s %8s %8s %10s %10s %11s %10s\n' module length device introtool xmp openmpt123 xmp/it mpt/it \
  "cpu it" "cpu xmp/it" "xmp 44k2/it" "xmp/it med"
for m in "${modules[@]}"; do
  cp "$m" "$work/module.mod"  # openmpt123 --render writes FILE.wav beside FILE
  # 16-bit mono at 48000 Hz after a 44-byte header.
  xmp --quiet "${xmp_format[@]}" -o "$work/xmp.wav" "$m"
  length=$(echo "($(stat -c %s "$work/xmp.wav") - 44) / 96000" | bc -l)
  declare -A best=()
  declare -A cpu=()
  declare -A last=()
  declare -A ratios=()
  keep() {  # keep NAME: the smaller wall-clock and processor times of elapsed's two lines
    local wall used
    { read -r wall; read -r used; }
    last[$1]=$wall
    if [ -z "${best[$1]:-}" ] || [ "$(echo "$wall < ${best[$1]}" | bc -l)" = 1 ]; then best[$1]=$wall; fi
    if [ -z "${cpu[$1]:-}" ] || [ "$(echo "$used < ${cpu[$1]}" | bc -l)" = 1 ]; then cpu[$1]=$used; fi
  }
  for ((r = 0; r < rounds; ++r)); do
    rm -f "$work"/*.wav
    keep xmp < <(elapsed xmp --quiet "${xmp_format[@]}" -o "$work/xmp.wav" "$m")
    keep xmp44 < <(elapsed xmp --quiet -o "$work/xmp44.wav" "$m")
    keep mpt < <(elapsed openmpt123 --quiet --force "${mpt_format[@]}" --render "$work/module.mod")
    for d in "${devices[@]}"; do
      keep "$d" < <(elapsed "$introtool" render "$m" --device "$d" --seconds "$length" --wav "$work/ours-${d%%:*}.wav")
      ratios[$d]+=" $(echo "${last[xmp]} / ${last[$d]}" | bc -l)"
    done
  done
  for d in "${devices[@]}"; do
    median=$(tr ' ' '\n' <<<"${ratios[$d]}" | grep . | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')
    printf '%-34s %7.1fs %-10s %9.3fs %9.3fs %9.3fs %8.2f %8.2f %9.2fs %10.2f %11.2f %10.2f\n' "$(basename "$m")" "$length" "$d" \
      "${best[$d]}" "${best[xmp]}" "${best[mpt]}" "$(echo "${best[xmp]} / ${best[$d]}" | bc -l)" \
      "$(echo "${best[mpt]} / ${best[$d]}" | bc -l)" "${cpu[$d]}" "$(echo "${cpu[xmp]} / ${cpu[$d]}" | bc -l)" \
      "$(echo "${best[xmp44]} / ${best[$d]}" | bc -l)" "$median"
  done
  unset best cpu last ratios
done
