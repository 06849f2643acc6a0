#!/usr/bin/env bash
# The bytes that renders and captures give are pinned: the tune and two real
# modules from Debian's tecnoballz-data through each device (the modules'
# first minute), the mixed values of whole songs, and a capture of the
# shipped intro, and the locations two error stops report (they name source
# lines of the intro's code). Any change to the emulated PC, the device
# models or the player that changes a single sample fails here; a change
# meant to alter the sound updates these hashes in the same commit and says
# why.
#   pinned_output_test.sh RUN_DIR GENERATED_DIR
set -euo pipefail
run="$1"
generated="$2"
modules=/usr/share/games/tecnoballz/musics
if [ ! -f "$modules/fridge-in-space_from_reg-zbb.mod" ]; then
  echo "pinned_output_test: Debian's tecnoballz-data is not installed (./run-tests installs it)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for d in sb speaker dac:0x378 lpt:0x378; do
  "$run/introtool" render "$generated/intro.mod" --device "$d" --wav "tune-$d.wav" 2>/dev/null
  for m in fridge-in-space_from_reg-zbb mon-lapin_reg-zbb; do
    "$run/introtool" render "$modules/$m.mod" --device "$d" --seconds 60 --wav "$m-$d.wav" 2>/dev/null
  done
done
"$run/introtool" render "$generated/intro.mod" --raw tune.raw 2>/dev/null
for m in fridge-in-space_from_reg-zbb mon-lapin_reg-zbb; do
  "$run/introtool" render "$modules/$m.mod" --raw "$m.raw" 2>/dev/null
done
cp "$run/mod" "$run/quirn" .
mkdir d
"$run/introcap" --keys 0.5:2,8:space --shots 5 --dump-dir d --wav cap.wav
# The error stops' locations name the unit and the line of the run-time call
# that failed: the scroll text's open and the module toggle's.
mkdir no-text no-module
cp "$run/mod" no-text/
cp "$run/quirn" no-module/
"$run/introcap" --dir no-text --keys 0.5:2 2>&1 | head -1 > no-text.err || true
"$run/introcap" --dir no-module --keys 0.5:2 2>&1 | head -1 > no-module.err || true
sha256sum --quiet -c - <<'SUMS'
a36ddb04994ad5c6a79aee4645d8ff30d441c9443feabfd7b2a2cfc1f716cf4f  fridge-in-space_from_reg-zbb-dac:0x378.wav
c2c4a6c5cd32afc1189b11eede55ceeb192b5caae912462509e505d0576df76e  fridge-in-space_from_reg-zbb-lpt:0x378.wav
a48b0a38df959fdb351e0b7964d7cdeb58d66e4bbf5e96ee6ecf599afe4ebd06  fridge-in-space_from_reg-zbb-sb.wav
b721bd87eb3fa48e38e6198d4686949233cf81cc2da08bf7123c8313895ebac2  fridge-in-space_from_reg-zbb-speaker.wav
d7a46ac043701ea4871cdacad1cd190deb4dc0406f22718b71b728aed1969643  fridge-in-space_from_reg-zbb.raw
c997d26405e5a4d0f98e23a940f31cf93415eeac1e650a3c4624c5e9e4e5f28b  mon-lapin_reg-zbb-dac:0x378.wav
6e4d9b763d8369e1b47f52eac5765bb07860d9ca23130f6f21111c03eea6af97  mon-lapin_reg-zbb-lpt:0x378.wav
3b52fccb1f3d144ef57797f375d2b756bcc4954a79ef87283ca852761bf9dc7a  mon-lapin_reg-zbb-sb.wav
eb04d73b301365d737d33c948673fc1a8c34e67950354e7ec1d7a5bd9c00a0a0  mon-lapin_reg-zbb-speaker.wav
5ca4cccaf2a58ed6bb8d0b514c29d719908a2dfb474b980dd45a25ea12c72fae  mon-lapin_reg-zbb.raw
4b863e3f4f5b7f6218ec3573f4a6a440c13b2bddde02e0adb3a4a8b6ca1f9d3f  tune-dac:0x378.wav
75dba7bb839954954e706b7825aab8edd05492ab6017397f4baf77056b739da0  tune-lpt:0x378.wav
e685ca71bac3f33e8f88b0f9965bf0451482fdbb439866b22a1cbcc7ceead261  tune-sb.wav
3690a5b14c7cc8c7b739e067337b797ea79a725f0f1eb8be4b63c8d60e31218a  tune-speaker.wav
30e02487364acb085aacdebb0f08034bbc40186bb635624db5e8eba5c27993b6  tune.raw
0a678b3f2ad84c81646406ca060d34e263ff53624ed2ace023c63a7c6eb2aa47  cap.wav
b9869476fd986eba5f55ae965e4581fc9b2a6da42383812b631a3dcbddfa683b  d/shot-005000.pal
aaed6a7e3cdeebcc5134a77c6f8f989ac639db17d9881b03572f0582eb710b1a  d/shot-005000.vga
SUMS
for f in no-text no-module; do
  expected=$([ $f = no-text ] && echo "Runtime error 2 at 5F6B:004D." || echo "Runtime error 2 at 42F8:002F.")
  if [ "$(cat $f.err)" != "$expected" ]; then
    echo "pinned_output_test: $f: '$(cat $f.err)', where '$expected' was pinned" >&2
    exit 1
  fi
done
echo "pinned_output_test: every render, capture and error stop is as pinned"
