#!/usr/bin/env bash
# The long seeded mutation run of the transport-stream and BDAV parsers under AddressSanitizer
# and UBSan: random byte changes, cuts and insertions that move the packet grid (resync), damaged
# and moved PCRs (the PCR PID), and truncations of two ffmpeg-made files (H.264 with AC-3, MPEG-2
# with Layer II audio), each parsed as 188- and 192-byte packets; and the MPEG audio file reader
# on damaged Layer II and III files and on junk full of sync patterns in front of their frames.
#
#   tools/fuzz-mpegts.sh [rounds]     (default 20,000 per file)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${POMEX_JOBS:-2}"
build="${POMEX_FUZZ_BUILD:-$root/build/test}"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPOMEX_SANITIZE=ON -DPOMEX_TESTS=ON
fi
cmake --build "$build" -j"$jobs" --target darodirar_analyser_test
POMEX_TS_FUZZ_ROUNDS="${1:-20000}" POMEX_MP3_MUTATIONS="${1:-20000}" "$build/tests/darodirar_analyser_test" \
  --gtest_filter='TSDamage.SeededMutationsGiveAResult:Mp3Files.SeededMutationsKeepToConfirmedFrames'
