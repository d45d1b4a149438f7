#!/bin/sh
# Runs the codec probes' mutation test with the full count (10,000 mutations per fixture) in
# the sanitizer test build; the test program's default count is smaller to keep it quick.
# Usage: tools/codec-mutations.sh [build dir, default build/test] [count]
set -eu
build="${1:-build/test}"
count="${2:-10000}"
cmake --build "$build" -j2 --target darodirar_analyser_test
POMEX_CODEC_MUTATIONS="$count" "$build/tests/darodirar_analyser_test" --gtest_filter='CodecMutationTest.*'
