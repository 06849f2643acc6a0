#!/usr/bin/env bash
# Renders the same modules to WAV with this player (introtool render, once
# through each of its sound devices), with Debian's general-purpose
# module players (xmp, openmpt123) and with bench/least_work (the least
# work of the job: four voices mixed at the timer's rate into band-limited
# DAC steps, plain C), and prints the ratios of what they took: above 1,
# this player is the faster. Every command runs once a round, in the
# opposite order every other round, so that a busy machine slows them
# alike; ratios are paired, the median over the rounds of the ratio in the
# same round (which a machine whose speed changes from minute to minute
# moves less than it moves the best rounds), with the best round beside.
# Times are the kernel's, for the process and all its threads
# (bench/measure.py: wait4's resource usage). Installs the players if
# missing.
#
# Two passes a round. As a user runs it: each command free to use the
# processors (ours renders the sound's output stages on a second thread,
# the speaker's on two more), wall-clock time. On one processor: every
# command pinned to the same processor (ONE_CPU), processor time (user and
# system), where the threads' work adds up.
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
#
# Columns: our best wall time and xmp's and openmpt123's; xmp's and
# openmpt123's best over ours; xmp at 44.1 kHz stereo over ours; "xmp/it
# med", xmp's wall time over ours, paired (best round in brackets); "1cpu
# xmp/it", the same in processor time on one processor; "it/least", ours
# over the least work's, on one processor; "thr/1cpu", our processor time
# as a user runs it over ours on one processor (medians); "csw", the
# context switches of our render as a user runs it (median).
#   bench/compare_players.sh [MODULE ...]
#     default: the shipped tune and, when Debian's tecnoballz-data is
#     installed, two of its modules (fridge-in-space, 7:14; mon-lapin)
#   BUILD_DIR  the build folder (default: build)
#   ROUNDS     the rounds (default: 5)
#   ONE_CPU    the processor of the one-processor pass (default: the last)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
rounds="${ROUNDS:-5}"
one_cpu="${ONE_CPU:-$(($(nproc) - 1))}"
introtool="$build/run/introtool"
least="$build/bench/least_work"
[ -x "$introtool" ] && [ -x "$least" ] || bash "$root/scripts/build" test
for p in xmp openmpt123 python3; do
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

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
largest() { sort -g | tail -n 1; }
# The pairs' ratios a / b, one a line, from two lists of the rounds' values.
ratios() { paste -d ' ' <(tr ' ' '\n' <<<"$1" | grep .) <(tr ' ' '\n' <<<"$2" | grep .) | awk '{print $1 / $2}'; }

printf '%-34s %8s %-10s %10s %10s %10s %7s %7s %8s %13s %13s %13s %8s %5s\n' module length device introtool xmp openmpt123 \
  xmp/it mpt/it "xmp44/it" "xmp/it med" "1cpu xmp/it" "it/least" "thr/1cpu" csw
for m in "${modules[@]}"; do
  cp "$m" "$work/module.mod"  # openmpt123 --render writes FILE.wav beside FILE
  # 16-bit mono at 48000 Hz after a 44-byte header.
  xmp --quiet "${xmp_format[@]}" -o "$work/xmp.wav" "$m"
  length=$(echo "($(stat -c %s "$work/xmp.wav") - 44) / 96000" | bc -l)
  # Every command by name: NAME on its own as a user runs it, NAME@1 on one processor.
  declare -A commands=(
    [xmp]="xmp --quiet ${xmp_format[*]} -o $work/xmp.wav $m"
    [xmp44]="xmp --quiet -o $work/xmp44.wav $m"
    [mpt]="openmpt123 --quiet --force ${mpt_format[*]} --render $work/module.mod"
    [least]="$least $length $work/least.wav"
  )
  for d in "${devices[@]}"; do
    commands[$d]="$introtool render $m --device $d --seconds $length --wav $work/ours-${d%%:*}.wav"
  done
  names=(xmp xmp44 mpt least "${devices[@]}" xmp@1 least@1)
  for d in "${devices[@]}"; do names+=("$d@1"); done
  declare -A wall=() cpu=() csw=()
  for ((r = 0; r < rounds; ++r)); do
    rm -f "$work"/*.wav
    order=("${names[@]}")
    if ((r % 2)); then
      order=()
      for ((i = ${#names[@]} - 1; i >= 0; --i)); do order+=("${names[i]}"); done
    fi
    for n in "${order[@]}"; do
      pin=()
      [ "${n%@1}" != "$n" ] && pin=(--cpu "$one_cpu")
      # Word splitting of the command is meant: no path here holds a space.
      # shellcheck disable=SC2086
      read -r w c s < <(python3 "$root/bench/measure.py" "${pin[@]}" -- ${commands[${n%@1}]})
      wall[$n]+=" $w" cpu[$n]+=" $c" csw[$n]+=" $s"
    done
  done
  best() { tr ' ' '\n' <<<"$1" | grep . | sort -g | head -n 1; }
  for d in "${devices[@]}"; do
    it=$(best "${wall[$d]}")
    xw=$(best "${wall[xmp]}")
    mw=$(best "${wall[mpt]}")
    x44=$(best "${wall[xmp44]}")
    wall_pairs=$(ratios "${wall[xmp]}" "${wall[$d]}")
    cpu_pairs=$(ratios "${cpu[xmp@1]}" "${cpu[$d@1]}")
    least_pairs=$(ratios "${cpu[$d@1]}" "${cpu[least@1]}")
    threaded=$(echo "$(median <<<"$(tr ' ' '\n' <<<"${cpu[$d]}" | grep .)") / $(median <<<"$(tr ' ' '\n' <<<"${cpu[$d@1]}" | grep .)")" | bc -l)
    printf '%-34s %7.1fs %-10s %9.3fs %9.3fs %9.3fs %7.2f %7.2f %8.2f %6.2f (%4.2f) %6.2f (%4.2f) %6.2f (%4.2f) %8.2f %5.0f\n' \
      "$(basename "$m")" "$length" "$d" "$it" "$xw" "$mw" "$(echo "$xw / $it" | bc -l)" "$(echo "$mw / $it" | bc -l)" \
      "$(echo "$x44 / $it" | bc -l)" "$(median <<<"$wall_pairs")" "$(largest <<<"$wall_pairs")" \
      "$(median <<<"$cpu_pairs")" "$(largest <<<"$cpu_pairs")" "$(median <<<"$least_pairs")" \
      "$(sort -g <<<"$least_pairs" | head -n 1)" "$threaded" "$(tr ' ' '\n' <<<"${csw[$d]}" | grep . | median)"
  done
  unset commands wall cpu csw
done
