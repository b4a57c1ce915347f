#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the built-in demo session
# (with --hmi: beside the reference HMI screen, where a display exists).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default
cmake --build --preset default -j"$(nproc)"
# --hmi opens the reference HMI screen on the display; without it the demo
# needs none.
for arg in "$@"; do
  if [ "$arg" = "--hmi" ]; then
    exec build/carplay-sim "$@"
  fi
done
QT_QPA_PLATFORM=offscreen build/carplay-sim "$@"
