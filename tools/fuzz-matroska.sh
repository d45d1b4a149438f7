#!/usr/bin/env bash
# Fuzzes the Matroska analyser: the whole-file analysis, the in-memory walk and the codec
# probes, starting from the seeds the analyser builds itself (the reproducers of past faults)
# and from files made here with ffmpeg and mkvmerge.
#
#   tools/fuzz-matroska.sh [rounds or seconds]
#
# With a clang that compiles the tree, a libFuzzer build (build/fuzz) runs for the given
# seconds (default 600). Otherwise the seeded mutation driver of the test program runs the given
# rounds (default 100,000), shared by POMEX_JOBS drivers, under AddressSanitizer and UBSan in
# build/test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${POMEX_JOBS:-2}"
work="$(mktemp -d "${TMPDIR:-/tmp}/matroska-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Real files as further seeds: Matroska, and the other formats whose damaged copies the whole
# analysis reads (each run checks that the text and JSON reports carry the same fields).
ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=48000 -t 0.5 \
  -c:v libx264 -preset ultrafast -c:a ac3 "$work/ffmpeg.mkv"
mkvmerge -q -o "$work/mkvmerge.mkv" "$work/ffmpeg.mkv"
ffmpeg -v error -y -i "$work/ffmpeg.mkv" -c copy -f mpegts "$work/ffmpeg.ts"
ffmpeg -v error -y -i "$work/ffmpeg.mkv" -c copy -f mpegts -mpegts_m2ts_mode 1 "$work/ffmpeg.m2ts"
ffmpeg -v error -y -f lavfi -i sine=sample_rate=44100 -t 0.2 -c:a pcm_s16le "$work/ffmpeg.wav"
ffmpeg -v error -y -f lavfi -i sine=sample_rate=48000 -t 0.3 -c:a libvorbis "$work/ffmpeg.ogg"
ffmpeg -v error -y -f lavfi -i sine=sample_rate=48000 -t 0.3 -c:a libopus "$work/ffmpeg.opus"
seeds=("$work/ffmpeg.mkv" "$work/mkvmerge.mkv" "$work/ffmpeg.ts" "$work/ffmpeg.m2ts" "$work/ffmpeg.wav"
  "$work/ffmpeg.ogg" "$work/ffmpeg.opus")

clang_builds_tree() {
  command -v clang++ >/dev/null || return 1
  printf '#include <expected>\nstd::expected<int, int> f() { return 1; }\nint main() { return *f(); }\n' >"$work/probe.cpp"
  clang++ -std=c++2b -fsanitize=fuzzer "$work/probe.cpp" -o "$work/probe" >/dev/null 2>&1
}

if clang_builds_tree; then
  build="$root/build/fuzz"
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOMEX_TESTS=OFF \
    -DPOMEX_FUZZ=ON >/dev/null
  cmake --build "$build" -j"$jobs" --target matroska_fuzzer
  corpus="$work/corpus"
  mkdir -p "$corpus"
  "$build/tools/matroska_fuzzer" -write_seeds="$corpus" "${seeds[@]}"
  "$build/tools/matroska_fuzzer" -max_total_time="${1:-600}" -rss_limit_mb=4096 "$corpus"
else
  echo "fuzz-matroska: no clang that builds the tree; running the seeded mutation driver" >&2
  build="${POMEX_FUZZ_BUILD:-$root/build/test}"
  if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPOMEX_SANITIZE=ON -DPOMEX_TESTS=ON
  fi
  cmake --build "$build" -j"$jobs" --target darodirar_analyser_test
  # One driver per job, each from its own random seed, sharing the rounds.
  rounds="${1:-100000}"
  files="$(IFS=:; echo "${seeds[*]}")"
  pids=()
  for ((j = 0; j < jobs; j++)); do
    POMEX_MATROSKA_FUZZ_ROUNDS=$(((rounds + jobs - 1) / jobs)) POMEX_MATROSKA_FUZZ_SEED=$((20261216 + j)) \
      POMEX_MATROSKA_FUZZ_FILES="$files" "$build/tests/darodirar_analyser_test" \
      --gtest_filter='MatroskaFuzz.SeededRounds' >"$work/driver-$j.log" 2>&1 &
    pids+=($!)
  done
  status=0
  for ((j = 0; j < jobs; j++)); do
    wait "${pids[$j]}" || { status=1; cat "$work/driver-$j.log" >&2; }
  done
  echo "fuzz-matroska: $jobs drivers, $rounds rounds in all, $([[ $status == 0 ]] && echo clean || echo FAILED)"
  exit "$status"
fi
