#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages (Debian 12),
# and any further packages named as arguments.
set -euo pipefail
packages=(cmake make g++ pkg-config qtbase5-dev qtdeclarative5-dev libglib2.0-dev libxml2-dev
          libbenchmark-dev dpkg-dev file lintian
  # carplay-sim --hmi and its tests: the QML modules of the reference screen, a
  # virtual X server to render it without a display, and a font to draw text.
  qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-controls2 qml-module-qtquick-layouts
  qml-module-qtquick-templates2 xvfb xauth fonts-dejavu-core
  # tst_show: carplay-sim show's page, loaded and photographed in a real browser.
  chromium
  # What the scripts call on a minimal Debian (scripts/test-fresh.sh): ip for
  # check-readme.sh's network namespaces, git for its trace check; the fuzz
  # build's compiler and runtime, and llvm-symbolizer for its reports.
  iproute2 git clang libclang-rt-dev llvm "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
# Another architecture's packages (name:armhf, scripts/test-armhf.sh) need it added first.
new_arch=0
for arch in $(printf '%s\n' "${missing[@]}" | sed -n 's/^[^:]*://p' | sort -u); do
  dpkg --print-foreign-architectures | grep -qx "$arch" && continue
  $SUDO dpkg --add-architecture "$arch"
  new_arch=1
done
if [ ${#missing[@]} -gt 0 ] || [ "$new_arch" -eq 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # Waits for another apt run on the machine rather than failing.
  apt_get=($SUDO apt-get -o DPkg::Lock::Timeout=600)
  "${apt_get[@]}" update -qq
  [ ${#missing[@]} -eq 0 ] || "${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
