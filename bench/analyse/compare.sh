#!/usr/bin/env bash
# Compares build/bench/analyse with `ffprobe -v error -show_format -show_streams` on the same
# files: wall time (best of three, page cache warm for both) and the bytes each reads from the
# media file (ours from /proc/self/io, ffprobe's from its read calls on that file under strace).
#
#   compare.sh ANALYSE [FILE...]     without files: generates them with ffmpeg and mkvmerge
#
# Generated files: a small one and a 1 GiB one per container (Matroska by ffmpeg and by
# mkvmerge, MP4, QuickTime, MPEG-TS with MPEG-2 and with H.264), and small fragmented MP4 and
# PCM QuickTime ones; BENCH_LARGE=1 adds 8 GiB ones. For files smaller than the analysis window,
# ours_bytes should be the file size once (plus the few KiB of format detection). Every byte of
# them is written (none is
# sparse). They go to BENCH_DIR (default: a temporary folder) and are removed afterwards.
set -euo pipefail
analyse=${1:?usage: compare.sh ANALYSE [FILE...]}
shift
for tool in ffmpeg ffprobe mkvmerge strace; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is required" >&2; exit 1; }
done

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/analyse-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  echo "generating files in $work" >&2
  # A high-rate source, so that a few looped copies make a large file quickly.
  ffmpeg -v error -y -f lavfi -i testsrc=size=1280x720:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -t 4 -c:v mpeg2video -b:v 40M -maxrate 40M -bufsize 8M -c:a ac3 -b:a 448k "$work/small.mkv"
  mkvmerge -q -o "$work/small-mkvmerge.mkv" "$work/small.mkv"
  ffmpeg -v error -y -i "$work/small.mkv" -c copy "$work/small.mp4"
  ffmpeg -v error -y -i "$work/small.mkv" -c copy "$work/small.mov"
  ffmpeg -v error -y -i "$work/small.mkv" -c copy -movflags frag_keyframe+empty_moov+delay_moov "$work/small-frag.mp4"
  ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 4 -ac 2 -c:a pcm_s24le "$work/small-pcm.mov"
  ffmpeg -v error -y -i "$work/small.mkv" -c copy -f mpegts "$work/small.ts"
  # H.264 in TS: every PES goes through the byte-stream probes (start codes, SEI).
  ffmpeg -v error -y -f lavfi -i testsrc=size=1280x720:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -t 20 -c:v libx264 -preset ultrafast -b:v 8M -c:a aac "$work/small-h264.ts"
  sizes=("1G:1073741824")
  [ "${BENCH_LARGE:-0}" = 1 ] && sizes+=("8G:8589934592")
  files=("$work/small.mkv" "$work/small-mkvmerge.mkv" "$work/small.mp4" "$work/small.mov" "$work/small-frag.mp4"
    "$work/small-pcm.mov" "$work/small.ts" "$work/small-h264.ts")
  mkv_part="$work/small-mkvmerge.mkv"
  for entry in "${sizes[@]}"; do
    label=${entry%%:*}
    bytes=${entry#*:}
    for ext in mkv mp4 mov ts h264.ts; do
      out="$work/big-$label.$ext"
      src="$work/small.$ext"
      [ "$ext" = h264.ts ] && src="$work/small-h264.ts"
      fmt=()
      [ "${ext%ts}" != "$ext" ] && fmt=(-f mpegts)
      ffmpeg -v error -y -stream_loop -1 -i "$src" -c copy -fs "$bytes" "${fmt[@]}" "$out"
      files+=("$out")
    done
    # mkvmerge appends copies of its largest output so far ("+file") until the size is reached.
    copies=$(( bytes / $(stat -c %s "$mkv_part") + 1 ))
    parts=("$mkv_part")
    for ((i = 1; i < copies; i++)); do parts+=("+$mkv_part"); done
    # Exit status 1 means warnings only.
    mkvmerge -q -o "$work/big-$label-mkvmerge.mkv" "${parts[@]}" || [ $? -eq 1 ]
    mkv_part="$work/big-$label-mkvmerge.mkv"
    files+=("$work/big-$label-mkvmerge.mkv")
  done
fi

best_of_three() {  # prints the least wall time of three runs of "$@", in seconds
  local best="" t
  for _ in 1 2 3; do
    t=$( { TIMEFORMAT=%R; time "$@" >/dev/null 2>&1; } 2>&1 )
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}

ffprobe_bytes() {  # bytes ffprobe reads from the file $1
  local log="$work/strace.log"
  strace -f -qq -y -e trace=read,pread64,readv,preadv,preadv2 -o "$log" \
    ffprobe -v error -show_format -show_streams "$1" >/dev/null 2>&1 || true
  grep -F "<$(readlink -f "$1")>" "$log" | sed -n 's/.*= \([0-9][0-9]*\)$/\1/p' | awk '{s += $1} END {print s + 0}'
}

printf '%-28s %14s %12s %12s %9s %14s %14s  %s\n' file size ours_s ffprobe_s ratio ours_bytes ffprobe_bytes result
for f in "${files[@]}"; do
  size=$(stat -c %s "$f")
  allocated=$(( $(stat -c %b "$f") * $(stat -c %B "$f") ))
  [ "$allocated" -ge "$size" ] || echo "warning: $f is sparse" >&2
  line=$("$analyse" --bench "$f" | tail -n 1 || true)
  ours_bytes=$(cut -f3 <<<"$line")
  result=$(cut -f4 <<<"$line")
  ours_s=$(best_of_three "$analyse" --bench "$f")
  # The harness's own start-up is part of its figure, as it is of ffprobe's.
  probe_s=$(best_of_three ffprobe -v error -show_format -show_streams "$f")
  probe_bytes=$(ffprobe_bytes "$f")
  ratio=$(awk "BEGIN{printf \"%.3f\", ($probe_s > 0) ? $ours_s / $probe_s : 0}")
  printf '%-28s %14s %12s %12s %9s %14s %14s  %s\n' "$(basename "$f")" "$size" "$ours_s" "$probe_s" "$ratio" \
    "$ours_bytes" "$probe_bytes" "$result"
done
