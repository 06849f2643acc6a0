#!/usr/bin/env bash
# The install: `cmake --install` into a prefix inside this test's own
# temporary folder, then each installed program run from there as a user
# runs it: --version and --help, the manual pages against --help, introtool
# on the installed mod, introcap's short capture and intro without a
# display (status 3), both from an empty folder with HOME and XDG_DATA_HOME
# in the temporary folder (the first run's copy, said once; a new version's
# file taken), the completion and the desktop entry.
#   install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake="$1" build="$2"
src_dir="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case "$work" in /tmp/?*|/var/tmp/?*|"${TMPDIR:-/nonexistent}"/?*) ;; *) echo "install test: $work is no temporary folder" >&2; exit 1 ;; esac
prefix="$work/prefix"
fail() { echo "install test: $*" >&2; for f in "$work"/*.err; do [ -s "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done; exit 1; }

env -u DESTDIR "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install failed: $(cat "$work/install.log")"

# What is installed, and nothing more.
expected="bin/intro
bin/introcap
bin/introtool
share/applications/zorveline-intro.desktop
share/bash-completion/completions/introtool
share/doc/zorveline-intro/README.md
share/doc/zorveline-intro/changelog.gz
share/doc/zorveline-intro/copyright
share/doc/zorveline-intro/music/README.md
share/icons/hicolor/256x256/apps/zorveline-intro.png
share/man/man1/intro.1.gz
share/man/man1/introcap.1.gz
share/man/man1/introtool.1.gz
share/zorveline-intro/mod
share/zorveline-intro/quirn
$(cd "$src_dir/docs" && ls *.md *.png | sed 's|^|share/doc/zorveline-intro/docs/|')"
expected=$(echo "$expected" | LC_ALL=C sort)
installed=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$installed" = "$expected" ] || fail "installed files differ: $(diff <(echo "$expected") <(echo "$installed") || true)"
# The installed files are read-only to their users: the intro never writes there.
chmod -R a-w "$prefix/share"

# Every program by its name, as from the user's PATH.
export PATH="$prefix/bin:$PATH"
version=$(sed -n 's/^project(zorveline_intro VERSION \([0-9.]*\).*/\1/p' "$src_dir/CMakeLists.txt")
for program in intro introcap introtool; do
  [ "$(command -v "$program")" = "$prefix/bin/$program" ] || fail "$program is not the installed one"
  [ "$("$program" --version)" = "$program $version" ] || fail "$program --version says $("$program" --version)"
  "$program" --help >"$work/help.out" || fail "$program --help failed"
  # Every option --help names is in the manual page (made from it).
  zcat "$prefix/share/man/man1/$program.1.gz" | sed 's/\\-/-/g' >"$work/page"
  for option in $(grep -o -- '--[a-z][a-z-]*' "$work/help.out" | sort -u); do
    grep -q -- "$option" "$work/page" || fail "the manual page $program(1) lacks $option, which $program --help names"
  done
done
for command in $(introtool --help | awk '/^Subcommands:$/ { on = 1; next } on && /^  [a-z]/ { print $1 }'); do
  zcat "$prefix/share/man/man1/introtool.1.gz" | grep -q "^\.SS \"$command\"" || fail "introtool(1) has no part on $command"
  # Each option's description is a paragraph of its own under the option,
  # whatever the length of the option's heading.
  zcat "$prefix/share/man/man1/introtool.1.gz" | sed 's/\\-/-/g; s/\\e/\\/g' >"$work/page"
  introtool "$command" --help | sed -n 's/^                              \([^ ]\)/\1/p' | while IFS= read -r line; do
    grep -qxF -- "$line" "$work/page" || fail "introtool(1) on $command has not the line of --help: $line"
  done
  # The command's closing words, after its options, a paragraph of their own.
  last=$(introtool "$command" --help | sed '/^$/d' | tail -1)
  if [ "${last#[ ]}" = "$last" ]; then
    [ "$(grep -B1 -xF -- "$last" "$work/page" | head -1)" = ".PP" ] ||
      fail "introtool(1) on $command runs its closing words into the last option's: $last"
  fi
done
if command -v man >/dev/null; then
  MANPATH="$prefix/share/man" man -P cat introtool 2>/dev/null | grep -q "^COMMANDS" || fail "man introtool shows no COMMANDS"
fi

# introtool on the installed mod: the stored form, read as it lies.
introtool info "$prefix/share/zorveline-intro/mod" >"$work/info.out" 2>"$work/info.err" || fail "introtool info failed"
grep -qi "stored" "$work/info.out" || fail "introtool info does not call the installed mod stored"

# The first run from an empty folder: the files copied into the user's
# data folder, said once, and the intro run there.
mkdir "$work/empty" "$work/home"
cd "$work/empty"
as_user=(env -u XDG_DATA_HOME -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER HOME="$work/home" SDL_AUDIODRIVER=dummy)
copy="$work/home/.local/share/zorveline-intro"
rc=0
"${as_user[@]}" introcap --keys 0.5:2 --until 2 --shots 1.5 --dump-dir "$work/empty" 2>"$work/cap1.err" || rc=$?
[ "$rc" -eq 124 ] || fail "introcap's first run: status $rc, wanted 124 (stopped by --until)"
[ "$(grep -c "first run: copied mod and quirn from $prefix/share/zorveline-intro to $copy" "$work/cap1.err")" -eq 1 ] \
  || fail "the first run does not say once where it copied the files"
[ "$(wc -l <"$work/cap1.err")" -eq 1 ] || fail "introcap's first run said more than the copy"
cmp -s "$copy/mod" "$prefix/share/zorveline-intro/mod" && cmp -s "$copy/quirn" "$prefix/share/zorveline-intro/quirn" \
  || fail "the copy differs from the installed files (the intro leaves mod stored after its run)"
[ -f shot-001500.vga ] || fail "introcap's capture wrote no screen"
[ "$(ls -A "$work/empty" | tr '\n' ' ')" = "shot-001500.pal shot-001500.vga " ] || fail "the run left files in the current folder"
# intro without a display: its text screen here, and status 3, in the same copy.
rc=0
printf 2 | "${as_user[@]}" intro >"$work/intro.out" 2>"$work/intro.err" || rc=$?
[ "$rc" -eq 3 ] || fail "intro without a display: status $rc, wanted 3"
grep -q "first run" "$work/intro.err" && fail "the second run said the copy again"
grep -q "ANOTHER INTRO BY ZORVELINE" "$work/intro.out" || fail "intro showed no text screen"

# XDG_DATA_HOME, when set, is where the copy goes; a relative one is ignored.
rc=0
"${as_user[@]}" XDG_DATA_HOME="$work/xdg" introcap --until 0.1 2>"$work/cap2.err" || rc=$?
[ "$rc" -eq 124 ] && [ -f "$work/xdg/zorveline-intro/mod" ] || fail "no copy in XDG_DATA_HOME (status $rc)"

# A new version of both: the untouched quirn is replaced, the mod the user
# changed is kept.
chmod -R u+w "$prefix/share"
echo "A NEW VERSION" >"$work/new.txt"
introtool encode-text "$work/new.txt" "$prefix/share/zorveline-intro/quirn" 2>"$work/encode.err" || fail "encode-text failed"
cp "$prefix/share/zorveline-intro/mod" "$work/own-mod"
printf 'X' | dd of="$work/own-mod" bs=1 seek=20 conv=notrunc 2>/dev/null  # the song's name: still a module
cp "$work/own-mod" "$copy/mod"
printf 'Y' | dd of="$prefix/share/zorveline-intro/mod" bs=1 seek=20 conv=notrunc 2>/dev/null
rc=0
"${as_user[@]}" introcap --until 0.1 2>"$work/cap3.err" || rc=$?
[ "$rc" -eq 124 ] || fail "after a new version: status $rc"
cmp -s "$copy/quirn" "$prefix/share/zorveline-intro/quirn" || fail "the new version's quirn was not taken"
cmp -s "$copy/mod" "$work/own-mod" || fail "the user's own mod was replaced"
grep -q "quirn in $copy was replaced by the installed intro's newer one" "$work/cap3.err" || fail "the update was not said"
grep -q "mod in $copy is kept as it is" "$work/cap3.err" || fail "keeping the user's mod was not said"

# A copy that cannot be made: status 74, and why.
rc=0
env -u XDG_DATA_HOME HOME="$work/info.out" introcap --until 0.1 2>"$work/cap4.err" || rc=$?
[ "$rc" -eq 74 ] || fail "a data folder that cannot be made: status $rc, wanted 74"
grep -q "cannot be copied into your data folder" "$work/cap4.err" || fail "no reason for the failed copy"
rm "$work"/cap4.err

# The completion, as bash-completion loads it.
if [ -f /usr/share/bash-completion/bash_completion ]; then
  words=$(bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    COMP_WORDS=(introtool re); COMP_CWORD=1; COMP_LINE="introtool re"; COMP_POINT=${#COMP_LINE}
    _introtool; echo "${COMPREPLY[*]}"
    COMP_WORDS=(introtool render song.mod --device ""); COMP_CWORD=4
    COMP_LINE="introtool render song.mod --device "; COMP_POINT=${#COMP_LINE}
    _introtool 2>/dev/null; echo "${COMPREPLY[*]}"
    # An option value of each kind: a file to write, a format.
    cd "$2" && : >song.mod
    COMP_WORDS=(introtool render song.mod -o so); COMP_CWORD=4
    COMP_LINE="introtool render song.mod -o so"; COMP_POINT=${#COMP_LINE}
    _introtool 2>/dev/null; echo "${COMPREPLY[*]}"
    COMP_WORDS=(introtool render song.mod --format ""); COMP_CWORD=4
    COMP_LINE="introtool render song.mod --format "; COMP_POINT=${#COMP_LINE}
    _introtool 2>/dev/null; echo "${COMPREPLY[*]}"
    # --opt=VALUE, as bash splits it at the =.
    COMP_WORDS=(introtool render song.mod --device = s); COMP_CWORD=5
    COMP_LINE="introtool render song.mod --device=s"; COMP_POINT=${#COMP_LINE}
    _introtool 2>/dev/null; echo "${COMPREPLY[*]}"' _ "$prefix/share/bash-completion/completions/introtool" \
    "$(mktemp -d "$work/completion.XXXXXX")")
  [ "$words" = "render
sb speaker dac: lpt:
song.mod
wav flac ogg opus
sb speaker" ] || fail "the completion offers: $words"
fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/zorveline-intro.desktop" || fail "the desktop entry is not valid"
fi
echo "install test: passed"
