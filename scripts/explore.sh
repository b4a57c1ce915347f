#!/usr/bin/env bash
# Exploration, to run before a stop; CI never runs it. For MINUTES in all
# (default 20): first random whole sessions from new seeds (drawn from the
# clock) against the default, asan and tsan builds at once, then every fuzz
# target from its corpus, half the time each. A finding prints its
# minimised input (the scenario of a seed, a fuzz input) and the command
# that adds it to the regression set CI runs: the seed to
# tests/random/seeds.txt, the input to fuzz/corpus/<target>/. Minimising
# takes up to two minutes more. Logs: build/explore/.
#   scripts/explore.sh [MINUTES]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-20}"
[[ "$minutes" =~ ^[1-9][0-9]*$ ]] || { echo "usage: scripts/explore.sh [MINUTES]" >&2; exit 2; }
half=$((minutes * 30))
logs=build/explore
mkdir -p "$logs"
presets=(default asan tsan)

# Built one after the other first, so the three runs start together.
for preset in "${presets[@]}"; do
  dir=build
  [ "$preset" = default ] || dir="build-$preset"
  [ -f "$dir/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"${JOBS:-8}" --target carplay-sim carplayCtrl random-sessions >/dev/null
done

# At once: the sessions mostly wait on their scenarios' timers.
jobs=2
[ "$(nproc)" -lt 8 ] || jobs=4
declare -A pids
for preset in "${presets[@]}"; do
  scripts/random-sessions.sh "$preset" "$half" --jobs "$jobs" --minimise-seconds 120 \
    >"$logs/random-sessions-$preset.log" 2>&1 &
  pids[$preset]=$!
done
findings=0
for preset in "${presets[@]}"; do
  rc=0
  wait "${pids[$preset]}" || rc=$?
  log="$logs/random-sessions-$preset.log"
  if [ "$rc" -eq 0 ]; then
    echo "explore: random sessions, $preset: $(grep -m1 -E '^random-sessions: [0-9]+ runs' "$log" || echo "?")"
  else
    findings=$((findings + 1))
    echo "explore: random sessions, $preset: FAILED (exit $rc), $log:"
    cat "$log"
  fi
done

rc=0
scripts/fuzz.sh "$half" >"$logs/fuzz.log" 2>&1 || rc=$?
if [ "$rc" -eq 0 ]; then
  grep '^fuzz:' "$logs/fuzz.log" | sed 's/^/explore: /'
else
  findings=$((findings + 1))
  echo "explore: fuzzing: FAILED (exit $rc), $logs/fuzz.log:"
  cat "$logs/fuzz.log"
fi
echo "explore: $minutes minutes, $findings with a finding"
[ "$findings" -eq 0 ]
