#!/usr/bin/env bash
# Unpacks a Debian package of the project into a temporary root and runs the
# carplay-sim found there: it must load the plug-in and the simulation library
# installed beside it, play the demo from its installed data, and replay
# captures exactly as the recordings in tests/data/replay say.
#   scripts/test-package.sh PACKAGE.deb [EMULATOR]
# EMULATOR runs the package's programs when they are built for another
# architecture (cmake/armhf-emulator.sh, inside the armhf sandbox only).
set -euo pipefail
cd "$(dirname "$0")/.."

[ $# -ge 1 ] && [ -f "$1" ] || { echo "usage: scripts/test-package.sh PACKAGE.deb [EMULATOR]" >&2; exit 2; }
deb=$1
emulator=()
[ $# -ge 2 ] && emulator=("$2")

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
sim=("${emulator[@]}" "$root/usr/bin/carplay-sim")
export QT_QPA_PLATFORM=offscreen
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
passed=0

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt5core5a libqt5qml5 libglib2.0-0 libxml2; do
  [[ ", $depends," =~ ,\ $lib[\ ,] ]] || fail "Depends lacks $lib: $depends"
done
[ "$failed" -eq 0 ] && passed=$((passed + 1))

# The demo: its scenario and capture from the installed data; every library
# of ours that the loader initialises lies under the unpacked root.
before=$failed
if ! LD_DEBUG=libs "${sim[@]}" --feed-port 0 >"$root/demo.out" 2>"$root/demo.err"; then
  fail "the installed demo exited non-zero: $(grep -v '^ *[0-9]*:' "$root/demo.err" | tail -5)"
fi
ours=$(grep -o 'calling init: .*libcarplay[^ ]*' "$root/demo.err" | sed 's/calling init: //' | sort -u)
[ "$(grep -c . <<<"$ours")" -eq 2 ] || fail "expected the plug-in and the simulation library, loaded: $ours"
while read -r file; do
  [[ $file == "$root"/* ]] || fail "loaded from outside the package: $file"
done <<<"$ours"
grep -q 'cp_icon_display' "$root/demo.out" || fail "the demo never brought the session up"
[ "$failed" -eq "$before" ] && passed=$((passed + 1))

# Replays, byte for byte against the recordings.
while read -r capture options; do
  before=$failed
  # shellcheck disable=SC2086 # options are words
  if ! "${sim[@]}" replay "$root/usr/share/carplay-sim/nmea/$capture.log" \
      --start 2024-03-05T23:59:50Z $options >"$root/$capture.jsonl" 2>"$root/$capture.err"; then
    fail "replay of $capture exited non-zero: $(tail -5 "$root/$capture.err")"
  elif ! cmp -s "$root/$capture.jsonl" "tests/data/replay/$capture.jsonl"; then
    fail "replay of $capture differs from tests/data/replay/$capture.jsonl:"
    diff "tests/data/replay/$capture.jsonl" "$root/$capture.jsonl" | head -6
  fi
  [ "$failed" -eq "$before" ] && passed=$((passed + 1))
done <<'EOF'
ublox-8 --speed-raw 1280
bu353-glonass
EOF

echo "package $(basename "$deb")"
echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
