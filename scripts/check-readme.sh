#!/usr/bin/env bash
# Runs every command README.md shows and fails on any that does not exit as
# the README says. scripts/test.sh runs it after the default build.
#
# The convention: a command is an indented line (four spaces) that starts
# with "$ ", run from the repository root exactly as written. A comment after
# it (two spaces, then "#") is prose, except "# exit N", which says the
# command exits N instead of 0. Any other indented line is output or
# sample text, never run. Each command runs in a network namespace of its
# own, so the fixed ports the README's commands use (the positioning
# service's 21002) never meet another run on the same machine; without a
# network, so the dependencies must be installed first (scripts/test.sh runs
# scripts/deps.sh before).
#
# Where a command as written needs more than a shell, it runs in a close form
# that needs nothing more, said in forms() below: no display, so a command
# with --hmi runs under xvfb-run and must still be showing its screen after
# a while (the screen stays up until closed); "cmake --install" goes into a
# temporary DESTDIR, where it must have used the prefix the README names;
# the recording command must leave the recorded traces as they are. The long
# commands scripts/test.sh itself runs (the suites, the fuzzing, the armhf
# stage, the benchmarks) are only checked to exist and parse here.
#   scripts/check-readme.sh [README]
set -euo pipefail
# The argument is taken from the directory the script was started in.
readme=${1:-$(dirname "$0")/../README.md}
[ -f "$readme" ] || { echo "check-readme.sh: $readme: no such file (from $(pwd))" >&2; exit 2; }
readme=$(realpath "$readme")
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The same everywhere: no display, whatever the machine running the check has.
unset DISPLAY WAYLAND_DISPLAY

# isolated COMMAND: runs it with a loopback interface of its own.
isolated() {
  if unshare --user --map-root-user --net true 2>/dev/null; then
    unshare --user --map-root-user --net bash -c 'ip link set lo up && exec bash -c "$0"' "$1"
  else
    bash -c "$1"
  fi
}

# Commands scripts/test.sh runs itself, at full length: here only their
# scripts are checked to parse.
declare -A by_ci=(
  ["./scripts/test.sh"]="runs this check"
  ["./scripts/fuzz.sh 600"]="runs fuzz.sh's fixed form"
  ["./scripts/explore.sh 20"]="never runs it: exploration, before a stop"
  ["./scripts/test-fresh.sh --cpus 0,1"]="is what it runs, in a fresh root"
  ["./scripts/bench.sh"]="runs every figure at a tiny size"
  ["./scripts/bench.sh --runs 5 --seconds 300 --only idle,busy"]="runs every figure at a tiny size"
  ["./scripts/test-armhf.sh"]="runs it"
  ["./scripts/random-sessions.sh asan 1800"]="runs the regression set of seeds"
  ["cmake --preset asan && cmake --build --preset asan && ctest --preset asan"]="runs the asan suite"
  ["cmake --preset armhf && cmake --build --preset armhf"]="runs test-armhf.sh, which builds it"
  ["ctest --preset default"]="runs the default suite"
  ['ctest --test-dir build -j"$(nproc)"']="runs the default suite"
)

failed=0
passed=0
ran=0
while IFS= read -r line; do
  text=${line#    \$ }
  command=$(sed -E 's/ {2,}#.*$//' <<<"$text")
  comment=$(sed -nE 's/^.* {2,}# *(.*)$/\1/p' <<<"$text")
  want=0
  [[ $comment =~ ^exit\ ([0-9]+) ]] && want=${BASH_REMATCH[1]}
  ran=$((ran + 1))
  log="$work/$ran.log"
  check=""
  if [ -n "${by_ci[$command]:-}" ]; then
    script=${command%% *}
    if [[ $script == ./scripts/* ]]; then
      bash -n "$script" >"$log" 2>&1 || check="$script does not parse: $(tail -3 "$log")"
    fi
    [ -n "$check" ] || { echo "ok (scripts/test.sh ${by_ci[$command]}): $command"; passed=$((passed + 1)); continue; }
  elif [[ $command == *--hmi* && $command != *--screenshot* ]]; then
    # Must still be showing its screen after the wait: timeout's 124.
    isolated "xvfb-run -a timeout 15 $command" >"$log" 2>&1 && status=0 || status=$?
    [ "$status" -eq 124 ] || check="exited $status before its 15 s on the virtual display: $(tail -5 "$log")"
  elif [[ $command == "cmake --install "* ]]; then
    root="$work/install"
    isolated "DESTDIR='$root' $command" >"$log" 2>&1 && status=0 || status=$?
    if [ "$status" -ne "$want" ]; then
      check="exited $status, not $want: $(tail -5 "$log")"
    elif [ ! -x "$root/usr/bin/carplay-sim" ]; then
      check="installed no /usr/bin/carplay-sim (under $(cd "$root" && find . -name carplay-sim -type f | head -1))"
    fi
  elif [[ $command == CARPLAY_REGEN=1* ]]; then
    traces=(tests/scenarios tests/data/replay)
    if ! git diff --quiet -- "${traces[@]}" 2>/dev/null; then
      echo "skipped (the recorded traces have changes of their own here): $command"
      continue
    fi
    isolated "$command" >"$log" 2>&1 && status=0 || status=$?
    if [ "$status" -ne "$want" ]; then
      check="exited $status, not $want: $(tail -5 "$log")"
    elif ! git diff --quiet -- "${traces[@]}"; then
      check="recording again without a change changed the recorded traces: $(git diff --stat -- "${traces[@]}" | tail -3)"
      git checkout -q -- "${traces[@]}"
    fi
  else
    isolated "$command" >"$log" 2>&1 && status=0 || status=$?
    [ "$status" -eq "$want" ] || check="exited $status, not $want: $(tail -5 "$log")"
  fi
  if [ -n "$check" ]; then
    echo "FAIL: $command: $check"
    failed=$((failed + 1))
  else
    echo "ok: $command"
    passed=$((passed + 1))
  fi
done < <(grep -E '^    \$ ' "$readme")

[ "$ran" -gt 0 ] || { echo "FAIL: $readme shows no command (indented \"\$ \" lines)"; exit 1; }
echo "readme: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
