#!/usr/bin/env bash
# Installs the Debian packages Jetvane builds and tests with, and generates the locales the tests
# read numbers in; does nothing when all are present.
#   scripts/install-deps.sh [fuzz] [package]   also what `make fuzz` / `make package` need
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config make
  libgtest-dev libgmock-dev libbenchmark-dev
  libhidapi-dev libcli11-dev nlohmann-json3-dev libsodium-dev
  qt6-base-dev qt6-base-dev-tools libxkbcommon-dev fonts-wqy-microhei
  fonts-liberation2 qt6-translations-l10n
  help2man locales poppler-utils
)
# Number parsing and printing are tested under a comma-decimal and a Chinese locale.
locales=(de_DE.UTF-8 zh_CN.UTF-8)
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
# `locale -a` spells UTF-8 as utf8.
have_locale() { locale -a 2>/dev/null | grep -qix "$(echo "$1" | sed 's/UTF-8$/utf8/')"; }
missing_locales=()
for l in "${locales[@]}"; do
  have_locale "$l" || missing_locales+=("$l")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_locales[@]} -eq 0 ] && exit 0
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || {
    echo "install-deps.sh: these must be installed as root (there is no sudo here):" \
      "${missing[*]} ${missing_locales[*]}" >&2
    exit 1
  }
  sudo="sudo"
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
if [ ${#missing_locales[@]} -gt 0 ]; then
  echo "Generating locales: ${missing_locales[*]}" >&2
  for l in "${missing_locales[@]}"; do
    # Uncomment the locale's line in /etc/locale.gen, or add it when the file lacks one.
    if grep -q "^# *$l UTF-8" /etc/locale.gen 2>/dev/null; then
      $sudo sed -i "s/^# *\($l UTF-8\)/\1/" /etc/locale.gen
    elif ! grep -q "^$l UTF-8" /etc/locale.gen 2>/dev/null; then
      echo "$l UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
    fi
  done
  $sudo locale-gen
fi
