#!/usr/bin/env bash
# Checks the Debian package `make package` built: lintian finds no error in it, and it holds
# every file an installation needs.
#   scripts/check-package.sh [DEB]      (default: the one in build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
deb=${1:-$(ls -t build/release/jetvane_*.deb 2>/dev/null | head -1)}
[ -n "$deb" ] && [ -f "$deb" ] || { echo "no package in build/release (make package builds it)" >&2; exit 2; }

expected=(
  ./usr/bin/jetvane ./usr/bin/jetvane-cli ./usr/bin/jetvane-sim
  ./usr/share/man/man1/jetvane.1.gz ./usr/share/man/man1/jetvane-cli.1.gz ./usr/share/man/man1/jetvane-sim.1.gz
  ./lib/udev/rules.d/70-jetvane.rules
  ./usr/share/applications/jetvane.desktop
  ./usr/share/icons/hicolor/scalable/apps/jetvane.svg
  ./usr/share/metainfo/jetvane.metainfo.xml
  ./usr/share/doc/jetvane/README.md ./usr/share/doc/jetvane/copyright ./usr/share/doc/jetvane/changelog.Debian.gz
)
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
missing=0
for f in "${expected[@]}"; do
  grep -qxF "$f" <<<"$listing" || { echo "missing from $deb: $f" >&2; missing=1; }
done
[ "$missing" -eq 0 ] || exit 1

# Warnings are printed; only errors fail the check.
lintian --fail-on error --tag-display-limit 0 "$deb" 2> >(grep -v 'running with root privileges' >&2)
echo "$deb: $(wc -l <<<"$listing") entries, lintian reports no errors"
