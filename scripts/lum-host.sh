#!/usr/bin/env bash
# Installs dependencies, builds, and runs the host core from the command line
# (tools/lum-host) with the given arguments, in the environment the
# application runs in.
#   scripts/lum-host.sh call list_directory '{"path":"/tmp"}'
#   scripts/lum-host.sh batch < calls.txt
#   scripts/lum-host.sh methods
#   scripts/lum-host.sh dirs
# The network methods reach whatever network this runs in; run it under
# scripts/in-netns.sh to keep them on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh normal >/dev/null
source scripts/runtime-env.sh
exec build/normal/tools/lum-host/lum-host "$@"
