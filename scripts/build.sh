#!/usr/bin/env bash
# Configures and builds one configuration into build/<name>; the fuzz
# configuration builds only the fuzz targets.
#   scripts/build.sh <normal|asan|tsan|bench|fuzz> [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."

config=${1:?configuration: normal, asan, tsan, bench or fuzz}
shift
case "$config" in
  normal) options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) options=(-DCMAKE_BUILD_TYPE=Debug -DLUM_ASAN=ON) ;;
  tsan) options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUM_TSAN=ON) ;;
  bench) options=(-DCMAKE_BUILD_TYPE=Release -DLUM_BUILD_TESTS=OFF -DLUM_BUILD_BENCH=ON) ;;
  fuzz) options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUM_BUILD_TESTS=OFF -DLUM_BUILD_FUZZ=ON
                 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "build: unknown configuration '$config'" >&2; exit 2 ;;
esac

cmake -S . -B "build/$config" -G Ninja "${options[@]}" "$@" >/dev/null
targets=()
[[ "$config" == fuzz ]] && targets=(--target fuzzers)
cmake --build "build/$config" -j"$(nproc)" "${targets[@]}"
