#!/usr/bin/env bash
# Installs the Debian packages Jetvane builds with; does nothing when all are present.
#   scripts/install-deps.sh [fuzz] [package]   also what `make fuzz` / `make package` need
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config make
  libgtest-dev libgmock-dev libbenchmark-dev
  libhidapi-dev libcli11-dev nlohmann-json3-dev libsodium-dev
  qt6-base-dev qt6-base-dev-tools fonts-wqy-microhei
  fonts-liberation2 qt6-translations-l10n
  help2man
)
for extra in "$@"; do
  case "$extra" in
    fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
    package) packages+=(dpkg-dev fakeroot file lintian) ;;
    *) echo "install-deps.sh: unknown group $extra" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}" >&2
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
