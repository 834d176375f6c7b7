#!/usr/bin/env bash
# Installs the Debian package on this machine, runs the three programs from PATH, removes the
# package again and checks that none of its files are left. Changes the machine: run it by hand
# on a bench or throw-away machine, not in CI.
#   scripts/check-install.sh [DEB]      (default: the one in build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
deb=${1:-$(ls -t build/release/jetvane_*.deb 2>/dev/null | head -1)}
[ -n "$deb" ] && [ -f "$deb" ] || { echo "no package in build/release (make package builds it)" >&2; exit 2; }
deb=$(realpath "$deb")
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if dpkg-query -W -f='${Status}' jetvane 2>/dev/null | grep -q "install ok installed"; then
  echo "jetvane is already installed; remove it first" >&2
  exit 2
fi

DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "$deb" >/dev/null
files=$(dpkg -L jetvane | while read -r f; do [ -f "$f" ] && echo "$f"; done)
fail=0
step() { echo "$1: $2"; [ "$2" = ok ] || fail=1; }

jetvane-cli --help >/dev/null 2>&1 && step "jetvane-cli --help" ok || step "jetvane-cli --help" failed
MANPAGER=cat man jetvane-cli 2>/dev/null | grep -q "jetvane-cli" && step "man jetvane-cli" ok || step "man jetvane-cli" failed

out=$(mktemp)
jetvane-sim --port 0 >"$out" 2>&1 &
sim=$!
for _ in $(seq 100); do grep -q "listening on" "$out" && break; sleep 0.1; done
grep -q "listening on 127.0.0.1:" "$out" && step "jetvane-sim --port 0" ok || step "jetvane-sim --port 0" failed
kill "$sim" 2>/dev/null || true
wait "$sim" 2>/dev/null || true
rm -f "$out"

DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y jetvane >/dev/null
left=0
while read -r f; do
  [ -n "$f" ] && [ -e "$f" ] && { echo "left behind: $f" >&2; left=1; }
done <<<"$files"
[ "$left" -eq 0 ] && step "apt remove leaves no file" ok || step "apt remove leaves no file" failed
exit "$fail"
