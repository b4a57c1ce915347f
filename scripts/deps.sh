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
  chromium "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
