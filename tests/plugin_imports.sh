#!/bin/sh
# The names the plug-in imports from the platform, one a line, sorted: what
# it leaves undefined that the simulation library, our stand-in for the head
# unit's middleware, framework and audio-source manager, defines. A name
# there that no framework offers makes the loader refuse the whole plug-in.
#   plugin_imports.sh NM PLUGIN SIMULATION_LIBRARY
set -eu
[ $# -eq 3 ] || { echo "usage: plugin_imports.sh NM PLUGIN SIMULATION_LIBRARY" >&2; exit 2; }
imports=$(mktemp)
trap 'rm -f "$imports"' EXIT
"$1" -D --undefined-only "$2" | awk '{ print $NF }' | LC_ALL=C sort -u >"$imports"
"$1" -D --defined-only "$3" | awk '{ print $NF }' | LC_ALL=C sort -u | LC_ALL=C comm -12 "$imports" -
