#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the built-in demo session
# (with --hmi: beside the reference HMI screen, where a display exists).
# The installation and the build write to build/demo-setup.log, one line
# each here; a failing one names the log. The demo prints its timeline.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
log=$PWD/build/demo-setup.log
: >"$log"
# stage TEXT COMMAND...: one line, the command's output to the log.
stage() {
  local text=$1
  shift
  echo "demo: $text"
  if ! "$@" >>"$log" 2>&1; then
    echo "demo: $text failed; the last lines of $log:" >&2
    tail -15 "$log" >&2
    exit 1
  fi
}
stage "installing the dependencies (apt-get)" scripts/deps.sh
stage "configuring (cmake --preset default)" cmake --preset default
stage "building (cmake --build, $(nproc) jobs)" cmake --build --preset default -j"$(nproc)"
echo "demo: the demo session: build/carplay-sim${*:+ $*}"
# --hmi opens the reference HMI screen on the display; without it the demo
# needs none.
for arg in "$@"; do
  if [ "$arg" = "--hmi" ]; then
    exec build/carplay-sim "$@"
  fi
done
QT_QPA_PLATFORM=offscreen build/carplay-sim "$@"
