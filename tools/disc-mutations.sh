#!/bin/sh
# Runs the seeded mutation tests of the disc readers (UDF images, playlists, clip information,
# stream files, DVD information files and their backups) and the damaged-copy runs of the tagged
# audio files with the given count, under AddressSanitizer and UBSan in the test build. The test
# programs' default counts are smaller to keep them quick.
# Usage: tools/disc-mutations.sh [build dir, default build/test] [count, default 20000]
set -eu
build="${1:-build/test}"
count="${2:-20000}"
cmake --build "$build" -j2 --target bdinfo_test darodirar_analyser_test
POMEX_DISC_MUTATIONS="$count" "$build/tests/bdinfo_test" --gtest_filter='Mutations.*:DamagedImages.*'
POMEX_DISC_MUTATIONS="$count" "$build/tests/darodirar_analyser_test" \
  --gtest_filter='DVDIfoFiles.*:FlacMetadata.TagTableBound:ID3Text.*:*DamagedCopies*:OggFiles.NewSerialOnEveryPage'
