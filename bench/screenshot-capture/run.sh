#!/bin/bash
# Times the screenshot service's capture of the plan's frames against the same FFmpeg command
# lines run side by side with `xargs -P` at the same process limit, on a 4K HEVC 10-bit HDR file
# (tonemapped) and a 1080p H.264 file, both generated here with ffmpeg. Prints the wall-clock
# ratio (goal: at most 1.1) and the peak memory of each run's whole process tree.
# Usage: run.sh PATH-TO-screenshot-capture   (LIMIT, COUNT, REPEAT override the defaults)
set -euo pipefail
prog="$1"
limit="${LIMIT:-2}"
count="${COUNT:-6}"
repeat="${REPEAT:-3}"
ffmpeg="$(command -v ffmpeg)"
work="$(mktemp -d "${TMPDIR:-/tmp}/screenshot-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Runs a command while sampling the summed RSS of its process tree; prints "seconds peak_kib".
measure() {
  local t0 t1 pid peak=0 rss
  t0="$(date +%s.%N)"
  "$@" > "$work/last.out" 2> "$work/last.err" &
  pid=$!
  while kill -0 "$pid" 2> /dev/null; do
    rss="$(ps -eo pid=,ppid=,rss= | awk -v root="$pid" '
      { parent[$1] = $2; mem[$1] = $3 }
      END { for (p in mem) { q = p; while (q != "" && q != 0 && q != root) q = parent[q]; if (q == root) s += mem[p] } print s + 0 }')"
    [ "$rss" -gt "$peak" ] && peak="$rss"
    sleep 0.05
  done
  wait "$pid" || { cat "$work/last.err" >&2; return 1; }
  t1="$(date +%s.%N)"
  awk -v a="$t0" -v b="$t1" -v p="$peak" 'BEGIN {printf "%.3f %d\n", b - a, p}'
}

gen() {  # name size seconds codec-args...
  local name="$1" size="$2" secs="$3"
  shift 3
  "$ffmpeg" -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=${size}:rate=24:duration=${secs}" "$@" "$work/$name"
}

run_case() {  # label file seconds hdr
  local label="$1" file="$2" secs="$3" hdr="$4" best_ours="" best_xargs="" mem_ours=0 mem_xargs=0 i s m
  rm -rf "$work/out"
  # A first run records the command lines and warms the cache; it is not counted.
  measure "$prog" "$file" "$work/out" "$limit" "$count" "$secs" 24 "$hdr" > /dev/null
  ours() {
    rm -rf "$work/out/tmp" "$work/out/replay/"*
    read -r s m < <(measure "$prog" "$file" "$work/out" "$limit" "$count" "$secs" 24 "$hdr")
    [ -z "$best_ours" ] || awk -v a="$s" -v b="$best_ours" 'BEGIN {exit !(a < b)}' && best_ours="$s"
    [ "$m" -gt "$mem_ours" ] && mem_ours="$m"
    return 0
  }
  # The same command lines, the plan's frames, at the same limit.
  theirs() {
    rm -rf "$work/out/replay/"*
    read -r s m < <(measure sh -c "ls '$work/out/cmds/'*.args | xargs -P '$limit' -I{} xargs -0 -a {} '$ffmpeg'")
    [ -z "$best_xargs" ] || awk -v a="$s" -v b="$best_xargs" 'BEGIN {exit !(a < b)}' && best_xargs="$s"
    [ "$m" -gt "$mem_xargs" ] && mem_xargs="$m"
    return 0
  }
  # The order alternates so that neither side always runs on a machine the other just warmed.
  for ((i = 0; i < repeat; i++)); do
    if ((i % 2 == 0)); then ours; theirs; else theirs; ours; fi
  done
  local cmds
  cmds="$(ls "$work/out/cmds" | wc -l)"
  awk -v l="$label" -v o="$best_ours" -v x="$best_xargs" -v mo="$mem_ours" -v mx="$mem_xargs" -v n="$cmds" -v p="$limit" 'BEGIN {
    printf "%-24s frames=%d limit=%d  service=%7.3fs  xargs-P=%7.3fs  ratio=%.3f  peak-rss service=%6.1f MiB xargs=%6.1f MiB\n",
      l, n, p, o, x, o / x, mo / 1024, mx / 1024 }'
}

gen uhd-hevc-hdr.mkv 3840x2160 4 -c:v libx265 -preset ultrafast -pix_fmt yuv420p10le \
  -x265-params "log-level=error:keyint=24:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc" \
  -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc
gen fhd-h264.mkv 1920x1080 10 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -x264-params keyint=24
echo "best of ${repeat} runs, nproc=$(nproc)"
run_case "4K HEVC 10-bit HDR" "$work/uhd-hevc-hdr.mkv" 4 1
run_case "1080p H.264" "$work/fhd-h264.mkv" 10 0
