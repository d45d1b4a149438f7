#!/usr/bin/env bash
# make bench: the Blu-ray scan of one m2ts stream file beside `cat` and `ffmpeg -c copy -f null`
# on the same file, page cache warm for all of them.
#
#   run.sh BDINFO_SCAN
#
# The file is 256 MiB by default; BENCH_LARGE=1 makes it 4 GiB, BENCH_SIZE sets any size in
# bytes. Each program runs BENCH_RUNS times (7), interleaved, pinned to the processors of
# BENCH_CPUS (2-7) when taskset is there; the medians are compared. BENCH_STRICT=1 fails when the
# scan takes more than 1.5 times as long as cat. The conditions (load, processors) are printed
# with the results: on a shared machine the ratio moves with the load.
set -euo pipefail
prog=${1:?usage: run.sh BDINFO_SCAN}
disc_tool="$(dirname "$prog")/bdinfo-scan-disc"
for tool in ffmpeg awk; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is required" >&2; exit 1; }
done
bytes=${BENCH_SIZE:-268435456}
[ "${BENCH_LARGE:-0}" = 1 ] && bytes=4294967296
runs=${BENCH_RUNS:-7}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "${BENCH_CPUS:-2-7}")

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/bdinfo-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
disc="$work/DISC"
mkdir -p "$disc/BDMV/STREAM"
# A high-rate source, so that looped copies make a large file quickly.
ffmpeg -v error -y -f lavfi -i testsrc=size=1280x720:rate=24000/1001 -f lavfi -i sine=frequency=440:sample_rate=48000 \
  -t 4 -c:v libx264 -preset ultrafast -b:v 30M -minrate 30M -maxrate 30M -bufsize 15M -x264-params nal-hrd=cbr -c:a ac3 -b:a 448k -f mpegts -mpegts_m2ts_mode 1 "$work/small.m2ts"
m2ts="$disc/BDMV/STREAM/00001.m2ts"
ffmpeg -v error -y -stream_loop -1 -i "$work/small.m2ts" -map 0 -c copy -fs "$bytes" -f mpegts -mpegts_m2ts_mode 1 "$m2ts"
"$disc_tool" "$disc" 1B 81

wall() {  # prints the wall seconds of one run of "$@"
  local t
  t=$( { TIMEFORMAT=%R; time "${pin[@]}" "$@" >/dev/null 2>&1; } 2>&1 )
  echo "$t"
}
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }

cat "$m2ts" >/dev/null                                                    # warm the cache
"$prog" "$disc" >/dev/null || { echo "run.sh: the scan failed" >&2; exit 1; }
cat_t=() ours_t=() scan_t=() cpu_t=() ffmpeg_t=()
for _ in $(seq "$runs"); do
  cat_t+=("$(wall cat "$m2ts")")
  ours_t+=("$(wall "$prog" "$disc")")
  read -r _ _ s c < <("${pin[@]}" "$prog" "$disc")  # the scan's own clocks, without start-up
  scan_t+=("$s") cpu_t+=("$c")
done
for _ in 1 2 3; do ffmpeg_t+=("$(wall ffmpeg -v error -i "$m2ts" -map 0 -c copy -f null -)"); done
cat_s=$(median "${cat_t[@]}") ours_s=$(median "${ours_t[@]}") scan_s=$(median "${scan_t[@]}")
cpu_s=$(median "${cpu_t[@]}") ffmpeg_s=$(median "${ffmpeg_t[@]}")
size=$(stat -c %s "$m2ts")
ratio=$(awk "BEGIN{printf \"%.2f\", ($cat_s > 0 ? $ours_s / $cat_s : 0)}")
scan_ratio=$(awk "BEGIN{printf \"%.2f\", ($cat_s > 0 ? $scan_s / $cat_s : 0)}")
echo "conditions: $(nproc) processors, pinned to ${pin[*]:-nothing}, load $(cut -d' ' -f1-3 /proc/loadavg), medians of $runs runs"
# ours_s is the whole program, start-up included; scan_s and scan_cpu are the scan alone.
printf '%-12s %8s %8s %8s %8s %9s %9s %9s\n' size cat_s ours_s scan_s scan_cpu ffmpeg_s ours/cat scan/cat
printf '%-12s %8s %8s %8s %8s %9s %9s %9s\n' "$size" "$cat_s" "$ours_s" "$scan_s" "$cpu_s" "$ffmpeg_s" "$ratio" "$scan_ratio"
if [ "${BENCH_STRICT:-0}" = 1 ] && awk "BEGIN{exit !($ratio > 1.5)}"; then
  echo "run.sh: the scan took ${ratio}x as long as cat (limit 1.5x)" >&2
  exit 1
fi
