#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target at once, each from its
# seed corpus (fuzz/corpus/<target>/).
#
# Without SECONDS, the fixed form CI runs, the same verdict on any machine:
# the Qt leak's inputs with no symbolizer (fuzz/lsan.supp must hold without
# one), then every input of each corpus once, then a run of fixed length
# from it (seed 1, the number of inputs below). With SECONDS, each target
# fuzzes for that long: exploration (scripts/explore.sh runs it), whose
# finding is minimised, kept in build-fuzz/findings/<target>/ and printed
# with the command that adds it to the corpus, every input of which CI runs.
# A crash, leak or hang fails the run and prints the input that caused it.
# New inputs go to a scratch directory, so the corpus in the repository
# stays as reviewed; with --merge (timed runs), the new inputs that add
# coverage are merged into fuzz/corpus/<target>/ afterwards (libFuzzer's
# -merge=1), so that a long run leaves the next one a better start (review
# and commit them).
#   scripts/fuzz.sh [--merge SECONDS | SECONDS]      JOBS=N sets the build's parallel jobs
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  echo "usage: scripts/fuzz.sh [--merge SECONDS | SECONDS]" >&2
  exit 2
}
merge=0
seconds=""
for arg in "$@"; do
  case "$arg" in
    --merge) merge=1 ;;
    *) [[ "$arg" =~ ^[1-9][0-9]*$ ]] || usage; seconds="$arg" ;;
  esac
done
[ "$merge" -eq 0 ] || [ -n "$seconds" ] || usage
# The fixed run of each target: inputs from seed 1, about half a minute of
# one core each here.
declare -A fixed_runs=([fuzz_modes]=1000000 [fuzz_nmea]=60000 [fuzz_recording]=60000
                       [fuzz_scenario]=150000 [fuzz_store]=20000)
scripts/deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"${JOBS:-$(nproc)}"

# The store target writes a file per input: a RAM disk spares the flash.
base="${TMPDIR:-/tmp}"
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work="$(mktemp -d "$base/carplay-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# A target with the environment it runs in, for every run of it. A run of
# fixed length takes the same inputs every time only with Qt's hashes
# unseeded and the addresses not randomised (the fuzzer's comparison
# tracing takes in pointer values), where the sandbox lets setarch do that.
fixed_addresses=()
setarch -R true 2>/dev/null && fixed_addresses=(setarch -R)
run_target() {
  local name="$1"
  shift
  TMPDIR="$work/$name" QT_HASH_SEED=0 ASAN_OPTIONS="" LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=${PRINT_SUPPRESSIONS:-0}" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" "${fixed_addresses[@]}" "$@"
}

mapfile -t targets < <(find build-fuzz/fuzz -maxdepth 1 -type f -executable -name 'fuzz_*' | sort)
failed=0

# The known Qt leak, with the symbolizer pointing nowhere as on a machine
# without one: each input must leak inside Qt and the suppression take it.
if [ -z "$seconds" ]; then
  for name in fuzz_scenario fuzz_recording; do
    mkdir -p "$work/$name"
    inputs=(fuzz/corpus/"$name"/qt-json-repeated-key.*)
    log="$work/$name.leak.log"
    rc=0
    ASAN_SYMBOLIZER_PATH=/nonexistent/llvm-symbolizer PRINT_SUPPRESSIONS=1 \
      run_target "$name" "build-fuzz/fuzz/$name" "${inputs[@]}" >"$log" 2>&1 || rc=$?
    if [ "$rc" -ne 0 ] || ! grep -q ' libQt5Core\.so$' "$log"; then
      echo "fuzz: $name: the Qt leak without symbols: exit $rc, $(grep -c ' libQt5Core\.so$' "$log") suppressed"
      tail -n 40 "$log"
      failed=1
    else
      echo "fuzz: $name: the Qt leak without symbols: suppressed"
    fi
  done
fi

# A target's runs, one after the other: the corpus once and the fixed run, or the timed run.
fuzz_target() {
  local name="$1" target="$2"
  local args=(-timeout=25 -print_final_stats=1 -artifact_prefix="$work/$name/")
  [ -f "fuzz/$name.dict" ] && args+=(-dict="fuzz/$name.dict")
  local corpus=("$work/$name/new")
  [ -d "fuzz/corpus/$name" ] && corpus+=("fuzz/corpus/$name")
  if [ -n "$seconds" ]; then
    run_target "$name" "$target" "${args[@]}" -max_total_time="$seconds" "${corpus[@]}" >"$work/$name.log" 2>&1
    return
  fi
  local inputs=()
  [ -d "fuzz/corpus/$name" ] && mapfile -t inputs < <(find "fuzz/corpus/$name" -type f | sort)
  if [ ${#inputs[@]} -gt 0 ]; then
    run_target "$name" "$target" -timeout=25 -artifact_prefix="$work/$name/" "${inputs[@]}" \
      >"$work/$name.corpus.log" 2>&1 ||
      { cp "$work/$name.corpus.log" "$work/$name.log"; return 1; }
  fi
  run_target "$name" "$target" "${args[@]}" -seed=1 -runs="${fixed_runs[$name]}" -reload=0 "${corpus[@]}" \
    >"$work/$name.log" 2>&1
}

# Where a finding is kept, minimised when libFuzzer can, with what to do with it.
keep_finding() {
  local name="$1" input="$2"
  local kept="build-fuzz/findings/$name/$(basename "$input")"
  mkdir -p "build-fuzz/findings/$name"
  cp "$input" "$kept"
  case "$(basename "$input")" in
    crash-* | leak-* | timeout-*)
      run_target "$name" "build-fuzz/fuzz/$name" -minimize_crash=1 -max_total_time=60 -timeout=25 \
        -exact_artifact_path="$kept.min" "$input" >"$work/$name.minimise.log" 2>&1 || true
      [ -s "$kept.min" ] && mv "$kept.min" "$kept" ;;
  esac
  echo "---- $name finding, minimised: $kept, $(stat -c %s "$kept") bytes, base64 ----"
  base64 -w 76 "$kept"
  echo "---- hex (first 512 bytes) ----"
  head -c 512 "$kept" | od -A x -t x1z -v
  echo "  again: LSAN_OPTIONS=suppressions=fuzz/lsan.supp build-fuzz/fuzz/$name $kept"
  echo "  once fixed, add it to the corpus, every input of which CI runs:"
  echo "    cp $kept fuzz/corpus/$name/"
}

declare -A pids
for target in "${targets[@]}"; do
  name="$(basename "$target")"
  if [ -z "$seconds" ] && [ -z "${fixed_runs[$name]:-}" ]; then
    echo "fuzz: $name: no fixed run set in scripts/fuzz.sh"
    failed=1
    continue
  fi
  mkdir -p "$work/$name/new"
  fuzz_target "$name" "$target" &
  pids[$name]=$!
done

for target in "${targets[@]}"; do
  name="$(basename "$target")"
  [ -n "${pids[$name]:-}" ] || continue
  rc=0
  wait "${pids[$name]}" || rc=$?
  log="$work/$name.log"
  start="$(grep -m1 -o 'INITED cov: [0-9]*' "$log" | grep -o '[0-9]*$' || true)"
  end="$(grep -o 'DONE *cov: [0-9]*' "$log" | grep -o '[0-9]*$' || true)"
  runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || true)"
  what="${seconds:+$seconds s}"
  what="${what:-corpus once, seed 1 for ${fixed_runs[$name]} runs}"
  echo "fuzz: $name: $what: cov ${start:-?} at start, ${end:-?} at the end, ${runs:-?} runs, exit $rc"
  if [ "$rc" -ne 0 ]; then
    failed=1
    echo "---- $name log (end) ----"
    tail -n 60 "$log"
    for input in "$work/$name"/crash-* "$work/$name"/leak-* "$work/$name"/timeout-* "$work/$name"/oom-*; do
      [ -f "$input" ] || continue
      if [ -n "$seconds" ]; then
        keep_finding "$name" "$input"
      else
        echo "---- $name input $(basename "$input"), $(stat -c %s "$input") bytes, base64 ----"
        base64 -w 76 "$input"
        echo "---- hex (first 512 bytes) ----"
        head -c 512 "$input" | od -A x -t x1z -v
      fi
    done
  fi
  # The inputs that crashed are artifacts, never in new/: what merges is only what ran through.
  if [ "$merge" -eq 1 ]; then
    mkdir -p "fuzz/corpus/$name"
    before="$(find "fuzz/corpus/$name" -type f | wc -l)"
    mrc=0
    run_target "$name" "$target" -merge=1 -timeout=25 "fuzz/corpus/$name" "$work/$name/new" \
      >"$work/$name.merge.log" 2>&1 || mrc=$?
    after="$(find "fuzz/corpus/$name" -type f | wc -l)"
    echo "fuzz: $name: merged $((after - before)) inputs into fuzz/corpus/$name (now $after), exit $mrc"
    if [ "$mrc" -ne 0 ]; then
      failed=1
      tail -n 20 "$work/$name.merge.log"
    fi
  fi
done
exit "$failed"
