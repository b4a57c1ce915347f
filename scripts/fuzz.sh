#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target at once, each from its
# seed corpus (fuzz/corpus/<target>/) for SECONDS (default 60). A crash, leak
# or hang fails the run and prints the input that caused it. New inputs go
# to a scratch directory, so the corpus in the repository stays as reviewed;
# with --merge, the new inputs that add coverage are merged into
# fuzz/corpus/<target>/ afterwards (libFuzzer's -merge=1), so that a long run
# leaves the next short one a better start (review and commit them).
#   scripts/fuzz.sh [--merge] [SECONDS]      JOBS=N sets the build's parallel jobs
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  echo "usage: scripts/fuzz.sh [--merge] [SECONDS]" >&2
  exit 2
}
merge=0
seconds=60
for arg in "$@"; do
  case "$arg" in
    --merge) merge=1 ;;
    *) [[ "$arg" =~ ^[1-9][0-9]*$ ]] || usage; seconds="$arg" ;;
  esac
done
scripts/deps.sh clang libclang-rt-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"${JOBS:-$(nproc)}"

# The store target writes a file per input: a RAM disk spares the flash.
base="${TMPDIR:-/tmp}"
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work="$(mktemp -d "$base/carplay-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# A target with the environment it runs in, for the run and for the merge.
run_target() {
  local name="$1"
  shift
  local asan=""
  # Their suppression (Qt's JSON parser) names a frame inside Qt, which only
  # the slow unwinder sees.
  case "$name" in fuzz_scenario | fuzz_recording) asan="fast_unwind_on_malloc=0" ;; esac
  TMPDIR="$work/$name" ASAN_OPTIONS="$asan" LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" "$@"
}

mapfile -t targets < <(find build-fuzz/fuzz -maxdepth 1 -type f -executable -name 'fuzz_*' | sort)
declare -A pids
for target in "${targets[@]}"; do
  name="$(basename "$target")"
  mkdir -p "$work/$name/new"
  args=(-max_total_time="$seconds" -timeout=25 -print_final_stats=1 -artifact_prefix="$work/$name/")
  [ -f "fuzz/$name.dict" ] && args+=(-dict="fuzz/$name.dict")
  corpus=("$work/$name/new")
  [ -d "fuzz/corpus/$name" ] && corpus+=("fuzz/corpus/$name")
  run_target "$name" "$target" "${args[@]}" "${corpus[@]}" >"$work/$name.log" 2>&1 &
  pids[$name]=$!
done

failed=0
for target in "${targets[@]}"; do
  name="$(basename "$target")"
  rc=0
  wait "${pids[$name]}" || rc=$?
  log="$work/$name.log"
  start="$(grep -m1 -o 'INITED cov: [0-9]*' "$log" | grep -o '[0-9]*$' || true)"
  end="$(grep -o 'DONE *cov: [0-9]*' "$log" | grep -o '[0-9]*$' || true)"
  runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || true)"
  echo "fuzz: $name: cov ${start:-?} at start, ${end:-?} at the end, ${runs:-?} runs, exit $rc"
  if [ "$rc" -ne 0 ]; then
    failed=1
    echo "---- $name log (end) ----"
    tail -n 60 "$log"
    for input in "$work/$name"/crash-* "$work/$name"/leak-* "$work/$name"/timeout-* "$work/$name"/oom-*; do
      [ -f "$input" ] || continue
      echo "---- $name input $(basename "$input"), $(stat -c %s "$input") bytes, base64 ----"
      base64 -w 76 "$input"
      echo "---- hex (first 512 bytes) ----"
      head -c 512 "$input" | od -A x -t x1z -v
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
