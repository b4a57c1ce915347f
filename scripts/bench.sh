#!/usr/bin/env bash
# Installs what the benchmarks need, builds them and prints the table
# (every figure beside its reference, median and spread of several runs).
# Arguments go to the runner: --runs N, --seconds S (each writer run),
# --epochs E (replay input), --only FIGURES, --tiny. About 15 minutes with
# the defaults; run it on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."
# gpsd's gpsdecode is the replay's reference; valgrind counts the steady
# state's instructions.
scripts/deps.sh gpsd-clients valgrind
cmake --preset default
cmake --build --preset default -j"$(nproc)" --target carplay-bench
exec build/bench/carplay-bench "$@"
