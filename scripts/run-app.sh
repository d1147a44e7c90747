#!/usr/bin/env bash
# Installs dependencies, builds, and runs the host core from the command line.
#   scripts/run-app.sh [lum-host arguments...]   (default: methods)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh normal >/dev/null
if [[ $# -eq 0 ]]; then
  set -- methods
fi
exec build/normal/tools/lum-host/lum-host "$@"
