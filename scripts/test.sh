#!/usr/bin/env bash
# Installs dependencies, builds and runs every test in the normal,
# AddressSanitizer+UBSan and ThreadSanitizer configurations, each inside a
# private network namespace, then a short fuzzing run.
#   scripts/test.sh [--fast]   (--fast: the normal configuration only)
set -euo pipefail
cd "$(dirname "$0")/.."

configs=(normal asan tsan)
fuzz_seconds=${LUM_FUZZ_SECONDS:-5}
for arg in "$@"; do
  case "$arg" in
    --fast) configs=(normal); fuzz_seconds=0 ;;
    *) echo "usage: scripts/test.sh [--fast]" >&2; exit 2 ;;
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
