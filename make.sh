#!/bin/sh
# The README's commands on a machine that may hold nothing but this source: installs what the
# build needs (make among it) with apt-get, then runs make with the same arguments.
#   ./make.sh demo | test | help | TARGET...
set -e
cd "$(dirname "$0")"
bash scripts/install-deps.sh
exec make "$@"
