#!/usr/bin/env bash
# Runs each libFuzzer target for a while on a copy of its seed corpus.
#   scripts/fuzz.sh [seconds]   (after scripts/build.sh fuzz; default 5 s a target)
#   LUM_FUZZ_BUILD=build/<dir> picks another fuzz build.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-5}
build=${LUM_FUZZ_BUILD:-build/fuzz}
work=$(mktemp -d)
# The targets that need files make them in fixed places their seeds name.
trap 'rm -rf "$work" /tmp/lum-fuzz-scheme /tmp/lum-fuzz-standin /tmp/lum-fuzz-bridge-host /tmp/lum-fuzz-preview.jpg' EXIT

for seeds in fuzz/corpus/*/; do
  target=$(basename "$seeds")
  cp -r "$seeds" "$work/$target"
  echo "-- $target"
  "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/$target" 2>&1 | tail -n 12
done
