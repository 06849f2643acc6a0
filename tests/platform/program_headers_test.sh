#!/usr/bin/env bash
# What the PC program's code sees of the platform: platform/pc.h alone,
# which brings in its maps, DOS's results and the machine's port paths for
# its inline calls, and never the machine itself (machine.h, with the BIOS,
# the heap, the keyboard and the VGA); machine.h and pc.h include neither
# the other. Read from the compiler's own list of each file's headers.
#   program_headers_test.sh CXX SOURCE_DIR
set -euo pipefail
cxx="$1"
src="$2"
failures=0
fail() {
  echo "program_headers_test: $*" >&2
  failures=$((failures + 1))
}
# The platform headers a file pulls in, one a line, as platform/NAME.h.
platform_headers() {
  "$cxx" -std=c++20 -I"$src" -x c++ -MM "$src/$1" | tr ' \\' '\n\n' | sed -n "s|^$src/||p" | grep '^platform/' |
    sort -u || true
}

pc=$(platform_headers platform/pc.h)
machine=$(platform_headers platform/machine.h)
for h in platform/machine.h platform/bios.h platform/heap.h platform/keyboard.h platform/vga.h; do
  if grep -qx "$h" <<<"$pc"; then fail "platform/pc.h pulls in $h, the machine's side"; fi
done
if grep -qx platform/pc.h <<<"$machine"; then fail "platform/machine.h pulls in platform/pc.h"; fi
if ! grep -qx platform/port_paths.h <<<"$pc"; then fail "platform/pc.h does not pull in platform/port_paths.h"; fi

# Every file of the program includes of the platform only pc.h.
count=0
while IFS= read -r file; do
  count=$((count + 1))
  while IFS= read -r h; do
    [ -z "$h" ] && continue
    grep -qx "$h" <<<"$pc" || fail "$file pulls in $h, which platform/pc.h does not"
  done <<<"$(platform_headers "$file")"
done < <(cd "$src" && find intro screen player \( -name '*.cpp' -o -name '*.h' \) | sort)
if [ "$count" -lt 10 ]; then fail "found only $count files of the program in $src"; fi

if [ "$failures" -gt 0 ]; then
  echo "program_headers_test: $failures failures" >&2
  exit 1
fi
echo "program_headers_test: $count files of the program see $(wc -l <<<"$pc") platform headers, pc.h's"
