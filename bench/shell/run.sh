#!/usr/bin/env bash
# Runs the shell benchmarks (after scripts/build.sh bench) on a private Xvfb
# display inside a private network namespace, with HOME in a temporary folder.
#   bench/shell/run.sh [BUILD_DIR]   (default: build/bench)
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/bench}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
for bench in shell_bridge_bench shell_startup_bench shell_link_bench shell_page_bench; do
  echo "== $bench"
  HOME="$home" scripts/in-netns.sh scripts/with-xvfb.sh "$build/bench/shell/$bench"
done
