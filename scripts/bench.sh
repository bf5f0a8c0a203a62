#!/usr/bin/env bash
# The full benchmark run, on a build without assertions. Extra arguments go to the benchmark
# program (for example --benchmark_filter=Engine).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/no-assertions"

"$root/scripts/bootstrap.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-DNDEBUG -DCMAKE_C_FLAGS=-DNDEBUG \
    -DQIREL_JUCE_ASSERTIONS=OFF >/dev/null
cmake --build "$build" --target qirel_bench -j "$(nproc)"
"$build/bench/qirel_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
