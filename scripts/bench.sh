#!/usr/bin/env bash
# Installs the benchmark anchors, builds in Release and runs every benchmark
# inside a private network namespace, printing ratios against the anchors.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --bench
scripts/build.sh bench
bench_home=$(mktemp -d)
trap 'rm -rf "$bench_home"' EXIT

export HOME="$bench_home"
# Measured as the application runs; the anchors get the same environment.
source scripts/runtime-env.sh
# The virtual CPUs of these machines differ in speed by up to a quarter, so
# ours and its anchor run on the same one. The shell benchmarks measure
# whole multi-process engines and stay unpinned.
same_cpu=(taskset -c 0)
scripts/in-netns.sh "${same_cpu[@]}" build/bench/bench/core/json_bench --benchmark_min_time=0.5
scripts/in-netns.sh "${same_cpu[@]}" build/bench/bench/core/host_call_bench
scripts/in-netns.sh "${same_cpu[@]}" build/bench/bench/core/cache_usage_bench
scripts/in-netns.sh "${same_cpu[@]}" build/bench/bench/platform/files_bench
scripts/in-netns.sh "${same_cpu[@]}" build/bench/bench/platform/preview_bench
scripts/in-netns.sh "${same_cpu[@]}" build/bench/bench/platform/cache_bench
scripts/in-netns.sh "${same_cpu[@]}" build/bench/bench/platform/export_bench
scripts/in-netns.sh "${same_cpu[@]}" build/bench/bench/platform/original_bench
scripts/in-netns.sh "${same_cpu[@]}" build/bench/bench/platform/signals_bench
# The task engine runs workers and senders side by side: both CPUs.
scripts/in-netns.sh build/bench/bench/platform/task_runtime_bench
scripts/in-netns.sh build/bench/bench/platform/network_bench
scripts/in-netns.sh build/bench/bench/platform/lan_cache_bench
# The real application on that LAN, on an X display it starts in the
# client's namespace.
scripts/in-netns.sh build/bench/bench/shell/shell_cache_paint_bench
bench/shell/run.sh build/bench
