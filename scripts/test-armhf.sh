#!/usr/bin/env bash
# Cross-builds for the head unit (armhf), packages it, and runs the whole test
# suite and the package test under qemu-user, inside a sandbox of their own.
#
# Why the sandbox: under qemu-user, Qt's QProcess can end up holding pid -1
# and on a timeout calls kill(-1, SIGKILL), which as root ends every process
# on the machine. So emulated programs run only
#  - as descendants of PID 1 of a fresh user, mount, network and PID
#    namespace (kill(-1) then reaches this namespace only),
#  - with waitid(P_PIDFD) failing (scripts/no-pidfd-wait.c), so QProcess
#    starts children with a plain fork,
#  - with a private binfmt_misc that hands armhf programs to qemu-arm, so
#    QProcess can start the armhf carplay-sim; the host's stays untouched.
# cmake/armhf-emulator.sh, which ctest runs every test through, checks the
# same conditions again and refuses outside.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-armhf

if [ "${1:-}" = "--sandbox" ]; then
  # ---- inner stage: PID 1 of the fresh namespaces ----
  if [ "$$" -ne 1 ]; then
    echo "test-armhf: the emulated suite runs only as PID 1 of a fresh PID namespace (pid $$)" >&2
    exit 1
  fi
  ip link set lo up
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  if [ "$(ls /proc/sys/fs/binfmt_misc)" != "$(printf 'register\nstatus')" ]; then
    echo "test-armhf: binfmt_misc is not a fresh private instance" >&2
    exit 1
  fi
  # 32-bit little-endian ARM executables and shared objects; F: qemu-arm is
  # opened now, so it also runs where a program changed its mount view.
  printf '%s' ':qemu-arm:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00:\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-arm:F' \
    >/proc/sys/fs/binfmt_misc/register
  # qemu-arm started by the kernel takes its prefix from here: "/", the armhf
  # multiarch loader and libraries.
  export QEMU_LD_PREFIX=/
  status=0
  "$build/no-pidfd-wait" ctest --preset armhf || status=1
  "$build/no-pidfd-wait" scripts/test-package.sh --emulator cmake/armhf-emulator.sh \
    "$build"/packages/*_armhf.deb || status=1
  exit "$status"
fi

# ---- outer stage: packages, cross build, package; nothing emulated here ----
packages=(g++-arm-linux-gnueabihf qemu-user iproute2 lintian
          qtbase5-dev:armhf qtdeclarative5-dev:armhf libglib2.0-dev:armhf libxml2-dev:armhf
          # the reference HMI's QML modules, for its tests under emulation
          qml-module-qtquick2:armhf qml-module-qtquick-window2:armhf qml-module-qtquick-controls2:armhf
          qml-module-qtquick-layouts:armhf qml-module-qtquick-templates2:armhf)
scripts/deps.sh "${packages[@]}"

export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --preset armhf
cmake --build --preset armhf
(cd "$build" && cpack)
# lintian reads the packages, it runs nothing of them: here, outside the sandbox.
lintian --pedantic --fail-on error,warning,pedantic --tag-display-limit 0 "$build"/packages/*_armhf.deb
cc -O2 -Wall -Wextra -Werror -o "$build/no-pidfd-wait" scripts/no-pidfd-wait.c

unshare --user --map-root-user --mount --net --pid --fork --mount-proc \
  bash scripts/test-armhf.sh --sandbox
