#!/usr/bin/env bash
# The programs hold no path of the folders they were built in, so that two
# checkouts in different folders build the same bytes: neither the
# checkout's nor the build folder's path is in any of them.
#   build_paths_test.sh SOURCE_DIR BUILD_DIR PROGRAM...
set -uo pipefail
source_dir=$1 build_dir=$2
shift 2
faults=0
for program in "$@"; do
  if [ ! -f "$program" ]; then
    echo "build_paths_test: $program is missing: build it first" >&2
    faults=$((faults + 1))
    continue
  fi
  for dir in "$source_dir" "$build_dir"; do
    if count=$(grep -caF "$dir" "$program") && [ "$count" -gt 0 ]; then
      echo "build_paths_test: $program holds $dir ($count times): the build's -ffile-prefix-map misses it" >&2
      faults=$((faults + 1))
    fi
  done
done
[ "$faults" -eq 0 ] || exit 1
echo "build_paths_test: no program holds the path of the folders it was built in"
