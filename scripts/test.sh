#!/usr/bin/env bash
# Installs the dependencies, builds and runs the whole test suite, then the
# same suite under AddressSanitizer and UndefinedBehaviorSanitizer, and under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs="$(nproc)"
cmake --preset default
cmake --build --preset default -j"$jobs"
ctest --preset default
cmake --preset asan
cmake --build --preset asan -j"$jobs"
ctest --preset asan
cmake --preset tsan
cmake --build --preset tsan -j"$jobs"
ctest --preset tsan
