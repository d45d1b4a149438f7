#!/usr/bin/env bash
# Runs the video probes over 10,000 random mutations of every fixture (real libx264/libx265
# output and the hand-built records) under AddressSanitizer and UBSan. The test program runs a
# smaller fixed count; this is the full run. Usage: tools/fuzz-video-probes.sh [mutations]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${POMEX_FUZZ_BUILD:-$root/build/test}"
mutations="${1:-10000}"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPOMEX_SANITIZE=ON -DPOMEX_TESTS=ON
fi
cmake --build "$build" -j"${POMEX_JOBS:-2}" --target darodirar_analyser_test
POMEX_VIDEO_MUTATIONS="$mutations" "$build/tests/darodirar_analyser_test" --gtest_filter='VideoProbeMutations.*'
