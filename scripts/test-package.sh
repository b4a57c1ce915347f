#!/usr/bin/env bash
# Tests what a user installs: unpacks the project's Debian packages (the
# plug-in, carplay-sim, the -dev package and the desktop platform with its
# -dev package) into one temporary root and runs from there, never from the
# build tree: carplay-sim must load the plug-in and the desktop platform
# installed beside it, play the demo from its installed data and replay
# captures exactly as the recordings in tests/data/replay say; Depends must
# name what the packages need; natively, the installed example host must
# build from the unpacked packages alone with CMake and with pkg-config, and
# each build must show a session under xvfb-run and exit 0; lintian
# --pedantic must find no error or warning in any package. Given both builds
# of the plug-in (carplayctrl and carplayctrl-record), it tries each in turn:
# the product must record nothing and read no environment, the recording
# build must record the demo and stand in for carplayctrl.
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
for package in libcarplay-platform-sim0 libcarplay-platform-sim-dev; do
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
depends carplay-sim libcarplay-platform-sim0
depends carplayctrl-dev qtdeclarative5-dev
depends libcarplay-platform-sim0 libqt5core5a libglib2.0-0
depends libcarplay-platform-sim-dev libcarplay-platform-sim0 qtbase5-dev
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

# The man page covers every command and option --help names, the
# environment the plug-in and Qt read in carplay-sim; the docs are where the
# installed README says; --version answers.
before=$failed
man=$(zcat "$root/usr/share/man/man1/carplay-sim.1.gz" | sed 's/\\-/-/g')
help=$("${sim[@]}" --help)
while read -r word; do
  [ -z "$word" ] || grep -qF -- "$word" <<<"$man" || fail "the man page lacks $word (carplay-sim --help names it)"
done < <(grep -oE -- '--[a-z][a-z-]*| -o ' <<<"$help" | tr -d ' ' | sort -u; grep -oE '(carplay-sim |\[|\| )[a-z]+ [A-Z]+' <<<"$help" | sed -E 's/^(carplay-sim |\[|\| )//; s/ .*//' | sort -u)
for variable in CARPLAY_RECORD CARPLAY_RECORD_MAX_MB QT_QPA_PLATFORM QT_LOGGING_RULES; do
  grep -qw "$variable" <<<"$man" || fail "the man page lacks $variable"
done
# Every page of docs/ the installed README names lies beside it.
readme=$root/usr/share/doc/carplay-sim/README.md
for doc in $(grep -oE 'docs/[a-z-]+\.(md|png)' "$readme" | sort -u); do
  [ -f "$(dirname "$readme")/$doc" ] || fail "the installed README names $doc, not installed beside it"
done
version=$("${sim[@]}" --version) && [[ $version == "carplay-sim $(dpkg-deb -f "${deb_of[carplay-sim]}" Version | cut -d- -f1)" ]] ||
  fail "carplay-sim --version: $version"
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
  # The example host an integrator starts from, copied out of the unpacked
  # carplayctrl-dev and built against the unpacked packages alone: with CMake
  # (find_package) and with pkg-config. Each run must bring a session up on
  # its screen under xvfb-run, unload the plug-in and exit 0.
  before=$failed
  example=$root/usr/share/doc/carplayctrl-dev/examples/host
  platform_lib=$(find "$root/usr/lib" -name 'libcarplay-platform-sim.so.0' | head -1)
  libdir=$(dirname "$platform_lib")
  # The packages' .pc files name /usr; the copies read here name the unpacked root.
  mkdir -p "$root/pkgconfig"
  for pc in "$libdir"/pkgconfig/*.pc; do
    grep -qx 'prefix=/usr' "$pc" && ! grep -q '\.\./' "$pc" || fail "$(basename "$pc"): its paths are not plain: $(head -3 "$pc")"
    sed "s|^prefix=/usr\$|prefix=$root/usr|" "$pc" >"$root/pkgconfig/$(basename "$pc")"
  done
  cp -r "$example" "$root/host-cmake"
  cp -r "$example" "$root/host-pc"
  # host_shows NAME HOST: the example host's run shows a session.
  host_shows() {
    local name=$1 out
    shift
    if ! out=$(env -u QT_QPA_PLATFORM LD_LIBRARY_PATH="$libdir" xvfb-run -a "$@" "$root/$name.png" 2>"$root/$name.err"); then
      fail "the example host ($name) exited non-zero: $(tail -5 "$root/$name.err")"
      return
    fi
    grep -qx 'ready 1' <<<"$out" || fail "the example host ($name): the plug-in never reported ready: $out"
    for signal in cp_icon_display carplay_connect carpalyShow ipod_play navi_gps_data; do
      grep -q "^signals .*\b$signal\b" <<<"$out" || fail "the example host ($name): its screen never saw $signal: $out"
    done
    file "$root/$name.png" | grep -q 'PNG image data, 800 x 480' || fail "the example host ($name): no screenshot"
    [[ $(sed -n 's/^screenshot .*: \([0-9]*\) colours$/\1/p' <<<"$out") -gt 1 ]] ||
      fail "the example host ($name): its screen is blank: $out"
  }
  if ! cmake -S "$root/host-cmake" -B "$root/host-cmake/build" -DCMAKE_PREFIX_PATH="$root/usr" >"$root/host.log" 2>&1 ||
     ! cmake --build "$root/host-cmake/build" >>"$root/host.log" 2>&1; then
    fail "the example host does not build with CMake against the packages: $(tail -5 "$root/host.log")"
  else
    host_shows cmake "$root/host-cmake/build/carplay-example-host" "$root/host-cmake/session.json"
  fi
  if ! PKG_CONFIG_PATH=$root/pkgconfig make -C "$root/host-pc" >"$root/host-pc.log" 2>&1; then
    fail "the example host does not build with pkg-config against the packages: $(tail -5 "$root/host-pc.log")"
  else
    host_shows pkg-config "$root/host-pc/carplay-example-host" "$root/host-pc/session.json"
  fi
  [ "$failed" -eq "$before" ] && passed=$((passed + 1))

  before=$failed
  lintian --pedantic --fail-on error,warning,pedantic --tag-display-limit 0 "${debs[@]}" >"$root/lintian.out" 2>&1 ||
    fail "lintian: $(grep -v 'root privileges' "$root/lintian.out")"
  [ "$failed" -eq "$before" ] && passed=$((passed + 1))
fi

for deb in "${debs[@]}"; do echo "package $(basename "$deb")"; done
echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
