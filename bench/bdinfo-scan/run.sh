#!/usr/bin/env bash
# make bench: the Blu-ray scan of one m2ts stream file beside `cat` and `ffmpeg -c copy -f null`
# on the same file, page cache warm for all three (best of three runs each).
#
#   run.sh BDINFO_SCAN
#
# The file is 256 MiB by default; BENCH_LARGE=1 makes it 4 GiB, BENCH_SIZE sets any size in
# bytes. BENCH_STRICT=1 fails when the scan takes more than 1.5 times as long as cat.
set -euo pipefail
prog=${1:?usage: run.sh BDINFO_SCAN}
for tool in ffmpeg; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is required" >&2; exit 1; }
done
bytes=${BENCH_SIZE:-268435456}
[ "${BENCH_LARGE:-0}" = 1 ] && bytes=4294967296

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/bdinfo-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
disc="$work/DISC"
mkdir -p "$disc/BDMV/STREAM"
# A high-rate source, so that looped copies make a large file quickly.
ffmpeg -v error -y -f lavfi -i testsrc=size=1280x720:rate=24000/1001 -f lavfi -i sine=frequency=440:sample_rate=48000 \
  -t 4 -c:v libx264 -preset ultrafast -b:v 30M -minrate 30M -maxrate 30M -bufsize 15M -x264-params nal-hrd=cbr -c:a ac3 -b:a 448k -f mpegts -mpegts_m2ts_mode 1 "$work/small.m2ts"
m2ts="$disc/BDMV/STREAM/00001.m2ts"
ffmpeg -v error -y -stream_loop -1 -i "$work/small.m2ts" -map 0 -c copy -fs "$bytes" -f mpegts -mpegts_m2ts_mode 1 "$m2ts"
"$prog" make-disc "$disc" 1B 81

best_of_three() {  # prints the least wall time of three runs of "$@", in seconds
  local best="" t
  for _ in 1 2 3; do
    t=$( { TIMEFORMAT=%R; time "$@" >/dev/null 2>&1; } 2>&1 )
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}

cat "$m2ts" >/dev/null  # warm the cache
"$prog" scan "$disc" >/dev/null  # fails the bench when the scan fails
cat_s=$(best_of_three cat "$m2ts")
ours_s=$(best_of_three "$prog" scan "$disc")
ffmpeg_s=$(best_of_three ffmpeg -v error -i "$m2ts" -map 0 -c copy -f null -)
size=$(stat -c %s "$m2ts")
ratio=$(awk "BEGIN{printf \"%.2f\", ($cat_s > 0 ? $ours_s / $cat_s : 0)}")
printf '%-14s %10s %10s %10s %9s\n' size cat_s ours_s ffmpeg_s ours/cat
printf '%-14s %10s %10s %10s %9s\n' "$size" "$cat_s" "$ours_s" "$ffmpeg_s" "$ratio"
if [ "${BENCH_STRICT:-0}" = 1 ] && awk "BEGIN{exit !($ratio > 1.5)}"; then
  echo "run.sh: the scan took ${ratio}x as long as cat (limit 1.5x)" >&2
  exit 1
fi
