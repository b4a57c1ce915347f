#!/bin/sh
# The plug-in's dynamic symbol table against the checked-in list, so an
# accidental change of what it exports fails; CARPLAY_REGEN=1 writes the list
# anew after a deliberate one.
#   plugin_abi.sh NM PLUGIN LIST
set -eu
[ $# -eq 3 ] || { echo "usage: plugin_abi.sh NM PLUGIN LIST" >&2; exit 2; }
nm=$1 plugin=$2 list=$3
actual=$("$nm" -D --defined-only "$plugin" | awk '{ print $NF }' | LC_ALL=C sort -u)
if [ "${CARPLAY_REGEN:-}" = 1 ]; then
  printf '%s\n' "$actual" >"$list"
  exit 0
fi
if ! printf '%s\n' "$actual" | diff -u "$list" - ; then
  echo "FAIL: $plugin exports other symbols than $list (- listed, + exported)"
  exit 1
fi
echo "$plugin exports exactly the $(grep -c . "$list") symbols of $list"
