#!/bin/sh
# The names the plug-in exports, one a line, sorted.
#   plugin_abi.sh NM PLUGIN
set -eu
[ $# -eq 2 ] || { echo "usage: plugin_abi.sh NM PLUGIN" >&2; exit 2; }
"$1" -D --defined-only "$2" | awk '{ print $NF }' | LC_ALL=C sort -u
