#!/usr/bin/env bash
# CI on a fresh machine: builds a minimal Debian 12 root (debootstrap's
# minbase, plus git), clones this repository's HEAD commit into it and runs
# `CI=true bash .ci/run` (./scripts/test.sh) there, as CI does on a new
# machine, so a package that only this machine happens to have shows. Prints
# the verdict and the wall time; the whole log is build/fresh[-LIST]/log.
#
# A plain chroot cannot create user namespaces, which check-readme.sh and
# test-armhf.sh need: the root is entered through a new mount and PID
# namespace and pivot_root, so it is the namespace's real root. The Debian
# mirror and apt's settings are this machine's own (its apt configuration),
# copied into the root. As root; --cpus LIST pins the whole run to those
# cores (taskset), so that nproc in the root says how many; --keep leaves
# the root in build/fresh[-LIST]/root.
#   scripts/test-fresh.sh [--cpus LIST] [--keep]
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
  echo "usage: scripts/test-fresh.sh [--cpus LIST] [--keep]" >&2
  exit 2
}

if [ "${1:-}" = "--inside" ]; then
  # ---- inner stage: PID 1 of a new mount and PID namespace ----
  root="$2"
  mount --make-rprivate /
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/dev/shm"
  mount -t tmpfs tmpfs "$root/tmp"
  mkdir -p "$root/.old-root"
  cd "$root"
  pivot_root . .old-root
  umount -l /.old-root
  rmdir /.old-root
  exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 CI=true \
    bash -c 'cd /src && bash .ci/run </dev/null'
fi

cpus=""
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --cpus) [ $# -ge 2 ] || usage; cpus="$2"; shift ;;
    --keep) keep=1 ;;
    *) usage ;;
  esac
  shift
done
[ "$(id -u)" -eq 0 ] || { echo "test-fresh: runs as root (debootstrap, mount namespaces)" >&2; exit 2; }
scripts/deps.sh debootstrap

# The machine's own Debian mirror: the first "deb" source of bookworm itself
# in apt's configuration, one-line or deb822.
mirror="$(
  {
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      sed -E 's/\[[^]]*\]//' | awk '$1 == "deb" && $3 == "bookworm" { print $2 }'
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'BEGIN { RS = ""; FS = "\n" }
           { types = uris = suites = ""
             for (i = 1; i <= NF; i++) {
               if ($i ~ /^Types:/) types = $i; if ($i ~ /^URIs:/) uris = $i; if ($i ~ /^Suites:/) suites = $i }
             if (types ~ /(^|[ \t])deb([ \t]|$)/ && suites ~ /(^|[ \t])bookworm([ \t]|$)/) {
               sub(/^URIs:[ \t]*/, "", uris); split(uris, u, /[ \t]+/); print u[1] } }' "$f"
    done
  } | head -n 1
)"
[ -n "$mirror" ] || { echo "test-fresh: no bookworm source in /etc/apt to take the mirror from" >&2; exit 1; }

# One root per set of cores, so that two runs can go at once.
fresh="$PWD/build/fresh${cpus:+-${cpus//,/-}}"
root="$fresh/root"
log="$fresh/log"
mkdir -p "$fresh"
if [ -d "$root" ]; then
  if grep -q " $root[/ ]" /proc/self/mountinfo; then
    echo "test-fresh: something is still mounted under $root" >&2
    exit 1
  fi
  rm -rf "$root"
fi
echo "test-fresh: debootstrap --variant=minbase bookworm from $mirror"
debootstrap --variant=minbase --include=git bookworm "$root" "$mirror" >"$fresh/debootstrap.log" 2>&1 ||
  { tail -n 20 "$fresh/debootstrap.log"; exit 1; }
# apt in the root reaches the mirror as this machine's does.
cp -a /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || cp -L /etc/resolv.conf "$root/etc/resolv.conf"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources /etc/apt/apt.conf.d/*; do
  [ -f "$f" ] && cp "$f" "$root$f"
done
# The commit, as a clean clone: what is not committed is not in it.
commit="$(git rev-parse HEAD)"
git clone -q --no-checkout "$PWD" "$root/src"
git -C "$root/src" checkout -q "$commit"

pin=()
[ -z "$cpus" ] || pin=(taskset -c "$cpus")
echo "test-fresh: $commit, $("${pin[@]}" nproc) cores, log $log"
start=$(date +%s)
rc=0
"${pin[@]}" unshare --mount --pid --fork --propagation private bash "$PWD/scripts/test-fresh.sh" --inside "$root" \
  >"$log" 2>&1 || rc=$?
seconds=$(($(date +%s) - start))
if [ "$rc" -ne 0 ]; then
  tail -n 60 "$log"
fi
echo "test-fresh: .ci/run in a fresh root $([ "$rc" -eq 0 ] && echo passed || echo "FAILED (exit $rc)")" \
  "in $((seconds / 60)) min $((seconds % 60)) s on $("${pin[@]}" nproc) cores (load average now $(cut -d' ' -f1-3 /proc/loadavg))"
if [ "$keep" -eq 0 ]; then
  rm -rf "$root"
fi
exit "$rc"
