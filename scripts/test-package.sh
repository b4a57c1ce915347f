#!/usr/bin/env bash
# Tests what a user installs: unpacks the project's Debian packages (the
# plug-in, carplay-sim and the -dev package) into one temporary root and runs
# from there, never from the build tree: carplay-sim must load the plug-in and
# the simulation library installed beside it, play the demo from its installed
# data and replay captures exactly as the recordings in tests/data/replay say;
# Depends must name what the packages need; natively, a small host project
# must find the -dev package with find_package and pkg-config, and lintian
# must find no error or warning in any package. Given both builds of the
# plug-in (carplayctrl and carplayctrl-record), it tries each in turn: the
# product must record nothing and read no environment, the recording build
# must record the demo and stand in for carplayctrl.
#   scripts/test-package.sh [--emulator EMULATOR] PACKAGE.deb...
# EMULATOR runs the package's programs when they are built for another
# architecture (cmake/armhf-emulator.sh, inside the armhf sandbox only).
set -euo pipefail
usage() { echo "usage: scripts/test-package.sh [--emulator EMULATOR] PACKAGE.deb..." >&2; exit 2; }
emulator=()
debs=()
# Arguments are taken from the directory the script was started in.
while [ $# -gt 0 ]; do
  case $1 in
    --emulator) [ $# -ge 2 ] || usage; emulator=("$(realpath "$2")"); shift 2 ;;
    -h|--help) usage ;;
    *)
      if [ ! -f "$1" ]; then
        echo "test-package.sh: $1: no such file (from $(pwd))" >&2; exit 2
      fi
      [[ $1 == *.deb ]] || { echo "test-package.sh: $1: not a .deb file" >&2; exit 2; }
      debs+=("$(realpath "$1")"); shift ;;
  esac
done
[ ${#debs[@]} -gt 0 ] || usage
script=$(realpath "$0")
cd "$(dirname "$0")/.."

declare -A deb_of
for deb in "${debs[@]}"; do
  deb_of[$(dpkg-deb -f "$deb" Package)]=$deb
done
if [ -n "${deb_of[carplayctrl]:-}" ] && [ -n "${deb_of[carplayctrl-record]:-}" ]; then
  others=()
  for deb in "${debs[@]}"; do
    case $(dpkg-deb -f "$deb" Package) in carplayctrl|carplayctrl-record) ;; *) others+=("$deb") ;; esac
  done
  status=0
  for plugin in carplayctrl carplayctrl-record; do
    echo "with $plugin:"
    "$script" ${emulator[@]+--emulator "${emulator[@]}"} "${deb_of[$plugin]}" "${others[@]}" || status=1
  done
  exit "$status"
fi
plugin=carplayctrl
[ -n "${deb_of[carplayctrl-record]:-}" ] && plugin=carplayctrl-record
for package in $plugin carplay-sim carplayctrl-dev; do
  [ -n "${deb_of[$package]:-}" ] || { echo "test-package.sh: no $package package among the arguments" >&2; exit 2; }
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for deb in "${debs[@]}"; do
  dpkg-deb -x "$deb" "$root"
done
sim=("${emulator[@]}" "$root/usr/bin/carplay-sim")
export QT_QPA_PLATFORM=offscreen
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
passed=0

# depends PACKAGE NAME...: each NAME is in PACKAGE's Depends.
depends() {
  local package=$1 list
  shift
  list=$(dpkg-deb -f "${deb_of[$package]}" Depends)
  for name in "$@"; do
    [[ ", $list," =~ ,\ $name[\ ,] ]] || fail "$package: Depends lacks $name: $list"
  done
}
before=$failed
depends $plugin libqt5core5a libqt5qml5 libglib2.0-0 libxml2
if [ "$plugin" = carplayctrl-record ]; then
  # What depends on carplayctrl takes it; apt swaps it for carplayctrl.
  for field in Conflicts Replaces Provides; do
    value=$(dpkg-deb -f "${deb_of[$plugin]}" "$field")
    [[ $value == carplayctrl* ]] || fail "$plugin: $field is not carplayctrl: $value"
  done
fi
depends carplay-sim carplayctrl libqt5quick5 qml-module-qtquick2 qml-module-qtquick-window2 \
  qml-module-qtquick-controls2 qml-module-qtquick-layouts
depends carplayctrl-dev carplayctrl qtbase5-dev
[ "$failed" -eq "$before" ] && passed=$((passed + 1))

# The demo: its scenario and capture from the installed data; every library
# of ours that the loader initialises lies under the unpacked root.
before=$failed
# With CARPLAY_RECORD set: the product reads no environment and records
# nothing, the recording build records the session.
if ! CARPLAY_RECORD="$root/demo.jsonl" LD_DEBUG=libs "${sim[@]}" --feed-port 0 >"$root/demo.out" 2>"$root/demo.err"; then
  fail "the installed demo exited non-zero: $(grep -v '^ *[0-9]*:' "$root/demo.err" | tail -5)"
fi
ours=$(grep -o 'calling init: .*libcarplay[^ ]*' "$root/demo.err" | sed 's/calling init: //' | sort -u)
[ "$(grep -c . <<<"$ours")" -eq 2 ] || fail "expected the plug-in and the simulation library, loaded: $ours"
while read -r file; do
  [[ $file == "$root"/* ]] || fail "loaded from outside the package: $file"
done <<<"$ours"
grep -q 'cp_icon_display' "$root/demo.out" || fail "the demo never brought the session up"
if [ "$plugin" = carplayctrl ]; then
  [ ! -e "$root/demo.jsonl" ] || fail "the product recorded the demo (CARPLAY_RECORD)"
  library=$(find "$root/usr/lib" -name libcarplayCtrl.so | head -1)
  nm=nm
  [ ${#emulator[@]} -eq 0 ] || nm=arm-linux-gnueabihf-nm
  out=$(tests/plugin_product.sh "$nm" "$library") || fail "$out"
elif ! head -1 "$root/demo.jsonl" 2>/dev/null | grep -q '"kind":"run"' ||
     ! tail -1 "$root/demo.jsonl" | grep -q '"kind":"end","dropped":0'; then
  fail "the recording build did not record the demo whole: $(head -c 300 "$root/demo.jsonl" 2>&1)"
elif ! "${sim[@]}" import "$root/demo.jsonl" -o "$root/demo-import.json" 2>"$root/import.err"; then
  fail "the demo's recording does not import: $(tail -3 "$root/import.err")"
fi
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

if [ ${#emulator[@]} -eq 0 ]; then
  # An integrator's host against the unpacked -dev package.
  before=$failed
  if ! cmake -S tests/package/host -B "$root/host" -DCMAKE_PREFIX_PATH="$root/usr" >"$root/host.log" 2>&1 ||
     ! cmake --build "$root/host" >>"$root/host.log" 2>&1; then
    fail "the host project does not build against carplayctrl-dev: $(tail -5 "$root/host.log")"
  elif ! plugin=$("$root/host/carplay_host" 2>&1) || [[ $plugin != "$root"/usr/* ]]; then
    fail "the host project found no plug-in under the unpacked root: $plugin"
  fi
  pc_dir=$(dirname "$(find "$root/usr/lib" -name carplayctrl.pc | head -1)")
  include=$(PKG_CONFIG_PATH=$pc_dir pkg-config --variable=includedir carplayctrl 2>&1) ||
    fail "pkg-config carplayctrl: $include"
  [ -f "$include/carplayctrl/carplayctrl.h" ] && [[ $(realpath "$include") == "$root"/* ]] ||
    fail "pkg-config's includedir of carplayctrl holds no header under the unpacked root: $include"
  [ "$failed" -eq "$before" ] && passed=$((passed + 1))

  before=$failed
  lintian --fail-on error,warning --tag-display-limit 0 "${debs[@]}" >"$root/lintian.out" 2>&1 ||
    fail "lintian: $(grep -v 'root privileges' "$root/lintian.out")"
  [ "$failed" -eq "$before" ] && passed=$((passed + 1))
fi

for deb in "${debs[@]}"; do echo "package $(basename "$deb")"; done
echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
