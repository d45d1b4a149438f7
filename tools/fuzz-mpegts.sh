#!/usr/bin/env bash
# The long seeded mutation run of the transport-stream and BDAV parsers under AddressSanitizer
# and UBSan: random byte changes and truncations of an ffmpeg-made file, each parsed as 188- and
# 192-byte packets.
#
#   tools/fuzz-mpegts.sh [rounds]     (default 20,000)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${POMEX_JOBS:-2}"
build="${POMEX_FUZZ_BUILD:-$root/build/test}"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPOMEX_SANITIZE=ON -DPOMEX_TESTS=ON
fi
cmake --build "$build" -j"$jobs" --target darodirar_analyser_test
POMEX_TS_FUZZ_ROUNDS="${1:-20000}" "$build/tests/darodirar_analyser_test" --gtest_filter='TSDamage.SeededMutationsGiveAResult'
