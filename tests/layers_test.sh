#!/usr/bin/env bash
# The layers' includes: a folder includes only from itself and the layers
# below it. The PC program (intro/, screen/, player/) sees the emulated PC
# through platform/pc.h alone; support/ stands on nothing of the project's;
# intro_files/ and sdl_sound/ lie below the programs; the programs (hosts/,
# tools/) share code only through what lies below them.
#   layers_test.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 1
# folder | what its files may include (extended regular expression of paths)
rules=(
  "platform|platform/"
  "player|player/|platform/pc\.h"
  "screen|screen/|player/|platform/pc\.h"
  "intro|intro/|screen/|player/|platform/pc\.h"
  "support|support/"
  "intro_files|intro_files/|player/|screen/|platform/|support/"
  "sdl_sound|sdl_sound/|platform/"
  "hosts|hosts/|intro_files/|sdl_sound/|intro/|screen/|player/|platform/|support/"
  "tools|tools/|intro_files/|sdl_sound/|screen/|player/|platform/|support/"
)
faults=0
for rule in "${rules[@]}"; do
  folder=${rule%%|*}
  allowed=${rule#*|}
  shown=${allowed//\\/}
  while IFS= read -r line; do
    echo "layers_test: $line: $folder/ may include only from ${shown//|/, }" >&2
    faults=$((faults + 1))
  done < <(grep -rnE '^#include "' "$folder" --include='*.h' --include='*.cpp' |
           grep -vE "#include \"($allowed)" | grep -vE '#include "[^/]*"')
done
if [ "$faults" -ne 0 ]; then
  echo "layers_test: $faults include(s) across the layers" >&2
  exit 1
fi
echo "layers_test: every folder includes only from itself and the layers below it"
