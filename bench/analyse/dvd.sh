#!/usr/bin/env bash
# The DVD title table: the analysis of VTS_01_0.IFO files whose part-of-title tables are valid at
# the format's bounds (99 titles of 999 parts), hold many titles in order, or are crafted (offsets
# that overlap or run backwards), each at two sizes. The cost should follow the file's size, not
# its square: wall seconds (best of three) and the peak memory of one run.
#
#   dvd.sh ANALYSE
set -euo pipefail
analyse=${1:?usage: dvd.sh ANALYSE}
make_ifo="$(dirname "$analyse")/analyse-ifo"
[ -x /usr/bin/time ] || { echo "dvd.sh: /usr/bin/time is required" >&2; exit 1; }
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/analyse-dvd.XXXXXX")
trap 'rm -rf "$work"' EXIT

# name, then the writer's order, titles, parts, chains and programs.
cases=(
  "bounds-250 ascending 99 250 99 255"
  "bounds-999 ascending 99 999 99 255"
  "titles-8k ascending 8192 4 1 4"
  "titles-32k ascending 32768 4 1 4"
  "overlap-2k overlapping 2048 4 1 4"
  "overlap-8k overlapping 8192 4 1 4"
  "descend-2k descending 2048 4 1 4"
  "descend-8k descending 8192 4 1 4"
)
printf '%-12s %10s %10s %12s  %s\n' case bytes seconds max_rss_kib result
for c in "${cases[@]}"; do
  read -r name order titles parts chains programs <<<"$c"
  dir="$work/$name"
  mkdir -p "$dir"
  file="$dir/VTS_01_0.IFO"
  "$make_ifo" "$file" "$order" "$titles" "$parts" "$chains" "$programs"
  best="" result=""
  for _ in 1 2 3; do
    line=$("$analyse" --bench "$file" | tail -n 1)
    t=$(cut -f2 <<<"$line")
    result=$(cut -f4 <<<"$line")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  rss=$(/usr/bin/time -f %M "$analyse" --bench "$file" 2>&1 >/dev/null | tail -n 1)
  printf '%-12s %10s %10s %12s  %s\n' "$name" "$(stat -c %s "$file")" "$best" "$rss" "$result"
done
