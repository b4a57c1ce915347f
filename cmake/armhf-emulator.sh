#!/usr/bin/env bash
# ctest's emulator for the armhf build: qemu-user, but only inside the sandbox
# that scripts/test-armhf.sh sets up. Under qemu-user, Qt's QProcess can end
# up holding pid -1 and then calls kill(-1, SIGKILL); that is bounded only in
# a PID namespace of its own, with the pidfd probe made to fail so QProcess
# uses plain fork.
set -euo pipefail

refuse() {
  echo "armhf-emulator: $1; emulated programs run only inside scripts/test-armhf.sh" >&2
  exit 125
}

# PID 1 of this process's own PID namespace must be the sandbox's inner stage
# (with a /proc of another namespace, /proc/self does not resolve).
[ "$(readlink /proc/self/ns/pid 2>/dev/null)" = "$(readlink /proc/1/ns/pid 2>/dev/null)" ] ||
  refuse "/proc is not this PID namespace's"
case "$(tr '\0' ' ' </proc/1/cmdline 2>/dev/null)" in
  *test-armhf.sh\ --sandbox*) ;;
  *) refuse "not in the sandbox's PID namespace" ;;
esac
grep -q '^Seccomp:[[:space:]]*2' /proc/self/status || refuse "the pidfd probe is not filtered"

# "/" as the prefix: the armhf multiarch loader and libraries, not the cross
# toolchain's copies under /usr/arm-linux-gnueabihf.
exec qemu-arm -L / "$@"
