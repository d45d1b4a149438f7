#!/bin/bash
# Runs the seeded mutations over two small Matroska files generated here: one from ffmpeg
# (H.264 + AAC) and one from mkvmerge (chapters, tags, an attachment) when mkvmerge is there.
# Usage: run.sh PATH-TO-matroska-mutations   (ROUNDS overrides the count)
set -euo pipefail
prog="$1"
rounds="${ROUNDS:-2000}"
work="$(mktemp -d "${TMPDIR:-/tmp}/matroska-mutations.XXXXXX")"
trap 'rm -rf "$work"' EXIT

ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=320x180:rate=24:duration=2" \
  -f lavfi -i "sine=frequency=440:duration=2" -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
  -c:a aac -b:a 64k -metadata title="mutation sample" "$work/ffmpeg.mkv"
files=("$work/ffmpeg.mkv")
if command -v mkvmerge > /dev/null; then
  printf 'CHAPTER01=00:00:00.000\nCHAPTER01NAME=Start\nCHAPTER02=00:00:01.000\nCHAPTER02NAME=Middle\n' > "$work/chapters.txt"
  printf 'attached\n' > "$work/note.txt"
  mkvmerge -q -o "$work/mkvmerge.mkv" --chapters "$work/chapters.txt" \
    --attachment-mime-type text/plain --attach-file "$work/note.txt" "$work/ffmpeg.mkv"
  files+=("$work/mkvmerge.mkv")
fi
start="$(date +%s.%N)"
"$prog" --rounds "$rounds" "${files[@]}"
awk -v a="$start" -v b="$(date +%s.%N)" -v r="$rounds" -v n="${#files[@]}" \
  'BEGIN {printf "%d files x %d rounds in %.2fs\n", n, r, b - a}'
