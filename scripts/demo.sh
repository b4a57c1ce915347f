#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the built-in demo session.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default
cmake --build --preset default -j"$(nproc)"
QT_QPA_PLATFORM=offscreen build/carplay-sim "$@"
