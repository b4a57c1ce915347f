#!/usr/bin/env bash
# Installs the dependencies, builds and runs the whole test suite; runs every
# command README.md shows as it says (scripts/check-readme.sh: the demo, the
# Debian packages and their test with lintian, the install, ...); runs the
# same suite under AddressSanitizer and UndefinedBehaviorSanitizer and under
# ThreadSanitizer; runs random whole sessions against those builds; runs each
# benchmark once at a tiny size; runs every fuzz target for a minute from its
# corpus; and cross-builds for armhf and runs the suite and the package test
# there under emulation.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs="$(nproc)"
for preset in default asan tsan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset"
  if [ "$preset" = default ]; then
    scripts/check-readme.sh
  fi
done
# Random whole sessions, about two minutes per build (a failure prints its seed
# and a minimised scenario).
scripts/random-sessions.sh default 60
scripts/random-sessions.sh asan 120
scripts/random-sessions.sh tsan 120
# Every benchmark once at a tiny size, so the harnesses keep working; the
# figures themselves never pass or fail.
build/bench/carplay-bench --tiny --work build/bench/work-tiny
scripts/fuzz.sh 60
scripts/test-armhf.sh
