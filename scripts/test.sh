#!/usr/bin/env bash
# Installs the dependencies, builds and runs the whole test suite; runs every
# command README.md shows as it says (scripts/check-readme.sh: the demo, the
# Debian packages and their test with lintian, the install, ...); runs the
# same suite under AddressSanitizer and UndefinedBehaviorSanitizer and under
# ThreadSanitizer; runs the regression set of random whole sessions against
# those builds; runs each benchmark once at a tiny size; runs every fuzz
# target over its corpus and for a fixed number of inputs; and cross-builds
# for armhf and runs the suite and the package test there under emulation.
# Every stage gives the same verdict for the same commit on any machine: no
# seed from the clock, no budget of time (scripts/explore.sh explores).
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
# Random whole sessions: the seeds tests/random/seeds.txt lists for each build
# (a failure prints its seed and a minimised scenario).
scripts/random-sessions.sh default
scripts/random-sessions.sh asan
scripts/random-sessions.sh tsan
# Every benchmark once at a tiny size, so the harnesses keep working; the
# figures themselves never pass or fail.
build/bench/carplay-bench --tiny --work build/bench/work-tiny
scripts/fuzz.sh
scripts/test-armhf.sh
