#!/usr/bin/env bash
# Runs each libFuzzer target for a while on a copy of its seed corpus.
#   scripts/fuzz.sh [seconds]   (after scripts/build.sh fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for seeds in fuzz/corpus/*/; do
  target=$(basename "$seeds")
  cp -r "$seeds" "$work/$target"
  "build/fuzz/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/$target" 2>&1 | tail -n 12
done
