#!/usr/bin/env bash
# Random whole sessions against one build's carplay-sim: seeded random
# scenarios, each checked for exit 0, no sanitizer report, its time bound,
# configuration files that read back, the status disconnected once every
# device has left, and memory flat with length.
#
# Without SECONDS it runs the regression set, the seeds
# tests/random/seeds.txt lists for this build: the same scenarios on every
# machine, as CI runs them. With SECONDS it draws new seeds (from the clock)
# for that long: exploration, as scripts/explore.sh runs it. A failure prints
# its seed, a minimised scenario (also written to BUILD/random-sessions/) and
# the line that adds the seed to the regression set. More arguments go to
# the runner, e.g. --seed S --runs 1 to repeat one seed, --max-steps N,
# --jobs N (default 4, or one a core where there are fewer).
#   scripts/random-sessions.sh PRESET [SECONDS] [ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  echo "usage: scripts/random-sessions.sh default|asan|tsan [SECONDS] [ARGS...]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
preset="$1"
shift
# How much a session's peak memory may grow per 1000 steps (0: not checked).
# The sanitizers' allocators keep more of what a longer session freed, so
# only the default build's figure is close to the session's own; under ASan
# (its quarantine alone grows about 15 MiB per 1000 steps) LeakSanitizer
# stands in for the check.
case "$preset" in
  default) build=build growth=512 ;;
  asan) build=build-asan growth=0 ;;
  tsan) build=build-tsan growth=16384 ;;
  *) usage ;;
esac
budget=(--seeds tests/random/seeds.txt)
if [ $# -ge 1 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  budget=(--seconds "$1")
  shift
fi
[ -f "$build/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"${JOBS:-8}" --target carplay-sim carplayCtrl random-sessions >/dev/null
# The suites' sanitizer settings: every report fails the run.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp"
# More sessions than cores starve each other past the harness's timeouts
# (a capture chunk not taken in time on 2 cores): a fault of the desk.
jobs=$(nproc)
[ "$jobs" -le 4 ] || jobs=4
exec "$build/tests/random/random-sessions" --sim "$build/carplay-sim" "${budget[@]}" --build "$preset" --jobs "$jobs" \
  --captures data/nmea --out "$build/random-sessions" --max-kib-per-1000-steps "$growth" "$@"
