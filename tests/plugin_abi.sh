#!/bin/sh
# The names the plug-in exports, one a line, sorted. Instances of the
# standard library's templates are left out: libstdc++ gives them default
# visibility, so they come and go with the code that uses them and are no
# part of what a host links against.
#   plugin_abi.sh NM PLUGIN
set -eu
[ $# -eq 2 ] || { echo "usage: plugin_abi.sh NM PLUGIN" >&2; exit 2; }
"$1" -D --defined-only "$2" | awk '{ print $NF }' | grep -v -E '^_Z(T[ISV])?Z?N?K?St' | LC_ALL=C sort -u
