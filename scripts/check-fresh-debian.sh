#!/usr/bin/env bash
# Builds a minimal Debian 12 tree with debootstrap, copies this source into it (nothing else:
# no build tree, no git) and runs the README's test command there in a chroot, as a newcomer
# on a bare machine would. Prints the time it took and the test count. Needs root, the network
# and about 3 GB; it takes a while (the tree, the packages, the build, the suite). Not part of CI.
#   scripts/check-fresh-debian.sh [DIR]      (default /var/tmp/jetvane-fresh; emptied first)
# JOBS (default 4) limits the build's and the suite's parallel jobs on a shared machine.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-/var/tmp/jetvane-fresh}
jobs=${JOBS:-4}
[ "$(id -u)" -eq 0 ] || { echo "check-fresh-debian.sh: run as root (debootstrap and chroot need it)" >&2; exit 2; }

# The mirror apt already uses here, else Debian's own.
mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p; s/^deb  *\(\[[^]]*\] *\)\{0,1\}\(http[^ ]*\) .*/\2/p' \
  /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
  grep -v security | head -1 || true)
mirror=${mirror:-http://deb.debian.org/debian}

command -v debootstrap >/dev/null || {
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap
}

mounts=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
bind() { mkdir -p "$root$1"; mount --bind "$1" "$root$1"; mounts+=("$root$1"); }

start=$(date +%s)
echo "== debootstrap --variant=minbase bookworm $root $mirror"
rm -rf --one-file-system "$root"
debootstrap --variant=minbase bookworm "$root" "$mirror"
boot_done=$(date +%s)

echo "== copying the source to $root/src"
mkdir -p "$root/src"
tar -C "$src" --exclude=./build --exclude='./build-*' --exclude=./.git -cf - . | tar -C "$root/src" -xf -
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Packages installed in the chroot start no services.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"

mkdir -p "$root/proc"
mount -t proc proc "$root/proc"
mounts+=("$root/proc")
bind /sys
bind /dev
bind /dev/pts
mkdir -p "$root/dev/shm"
mount -t tmpfs shm "$root/dev/shm"
mounts+=("$root/dev/shm")

echo "== ./make.sh test (JOBS=$jobs) in the chroot"
log="$root/src/fresh-test.log"
set +e
chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  JOBS="$jobs" CMAKE_BUILD_PARALLEL_LEVEL="$jobs" \
  /bin/bash -c 'cd /src && ./make.sh test' 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
set -e
end=$(date +%s)

summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1 || true)
skipped=$(grep -c -- '\*\*\*Skipped' "$log" || true)
echo "== debootstrap $((boot_done - start)) s; source to green end $((end - boot_done)) s; total $((end - start)) s"
echo "== ${summary:-no test summary}; skipped: $skipped; exit status $rc"
exit "$rc"
