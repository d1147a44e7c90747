#!/usr/bin/env bash
# Installs dependencies, builds and runs every test: the normal and the
# AddressSanitizer+UBSan configurations (plus ThreadSanitizer with --tsan),
# each inside a private network namespace, then a short fuzzing run.
#   scripts/test.sh [--tsan] [--fast]
set -euo pipefail
cd "$(dirname "$0")/.."

configs=(normal asan)
fuzz_seconds=${LUM_FUZZ_SECONDS:-30}
for arg in "$@"; do
  case "$arg" in
    --tsan) configs+=(tsan) ;;
    --fast) configs=(normal); fuzz_seconds=0 ;;
    *) echo "usage: scripts/test.sh [--tsan] [--fast]" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh

# Tests never touch the real home directory.
test_home=$(mktemp -d)
trap 'rm -rf "$test_home"' EXIT

for config in "${configs[@]}"; do
  echo "== $config: build"
  scripts/build.sh "$config"
  echo "== $config: test"
  HOME="$test_home" scripts/in-netns.sh \
    ctest --test-dir "build/$config" --output-on-failure -j"$(nproc)"
done

if (( fuzz_seconds > 0 )) && command -v clang++ >/dev/null; then
  echo "== fuzz: ${fuzz_seconds}s per target"
  scripts/build.sh fuzz
  scripts/fuzz.sh "$fuzz_seconds"
fi
echo "== all tests passed"
