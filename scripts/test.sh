#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test twice: once in Release with assertions on (JUCE's
# included), once under AddressSanitizer + UndefinedBehaviorSanitizer; then the thread tests under
# ThreadSanitizer. Benchmarks run once in smoke mode.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/bootstrap.sh"

configure_and_build() {
    local dir=$1; shift
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQIREL_JUCE_ASSERTIONS=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

run_tests() {
    (cd "$1" && ctest --output-on-failure -j "$jobs")
}

release="$root/build/release"
sanitized="$root/build/sanitize"
threads="$root/build/tsan"

configure_and_build "$release"
run_tests "$release"

if command -v aarch64-linux-gnu-g++ >/dev/null && command -v qemu-aarch64 >/dev/null; then
    echo "== arm64 (NEON) wavefront under qemu-user =="
    aarch64-linux-gnu-g++ -std=c++20 -O2 -ffp-contract=off -Wall -Wextra -I "$root" \
        "$root/tests/portable/wavefront_check.cpp" -o "$release/wavefront_check_arm64"
    QEMU_LD_PREFIX=/usr/aarch64-linux-gnu qemu-aarch64 "$release/wavefront_check_arm64"
fi

if [ -x "$release/bench/qirel_bench" ]; then
    echo "== benchmarks (smoke run) =="
    "$release/bench/qirel_bench" --benchmark_min_time=0.01
fi

echo "== AddressSanitizer + UndefinedBehaviorSanitizer =="
configure_and_build "$sanitized" -DQIREL_SANITIZE=ON -DQIREL_BUILD_BENCH=OFF
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/leak-suppressions.txt} \
    run_tests "$sanitized"

echo "== ThreadSanitizer (thread tests) =="
configure_and_build "$threads" -DQIREL_TSAN=ON -DQIREL_BUILD_BENCH=OFF
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} \
    "$threads/tests/qirel_tests" --gtest_filter='*Thread*'
