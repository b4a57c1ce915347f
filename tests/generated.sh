#!/bin/sh
# A checked-in file against what a command prints now, so the file cannot
# drift from what it is generated from; CARPLAY_REGEN=1 writes it anew after
# a deliberate change.
#   generated.sh FILE COMMAND [ARG...]
set -eu
[ $# -ge 2 ] || { echo "usage: generated.sh FILE COMMAND [ARG...]" >&2; exit 2; }
file=$1
shift
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
"$@" >"$actual" || { echo "FAIL: $* exited $?" >&2; exit 1; }
if [ "${CARPLAY_REGEN:-}" = 1 ]; then
  cp "$actual" "$file"
  exit 0
fi
if [ ! -f "$file" ]; then
  echo "FAIL: $file is missing; CARPLAY_REGEN=1 writes it"
  exit 1
fi
if ! diff -u "$file" "$actual"; then
  echo "FAIL: $file is not what $1 gives now (- the file, + now); CARPLAY_REGEN=1 writes it anew"
  exit 1
fi
echo "$file is what $1 gives"
