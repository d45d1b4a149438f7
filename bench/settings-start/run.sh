#!/bin/sh
# Times the program's start, each in a fresh process, over a data root holding 30 sealed tracker
# keys against one holding none, and a first start that imports 30 keys from a settings file.
# The runs alternate so that a busy machine weighs on every case alike; medians are printed.
set -eu
prog=$1
runs=${RUNS:-7}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$prog" seed "$tmp/none" 0
"$prog" seed "$tmp/sealed" 30
"$prog" plain "$tmp/file" 30 "$tmp/import.yaml"
i=0
while [ "$i" -lt "$runs" ]; do
  "$prog" start "$tmp/none" >>"$tmp/none.ms"
  "$prog" start "$tmp/sealed" >>"$tmp/sealed.ms"
  rm -rf "$tmp/first"
  "$prog" start "$tmp/first" "$tmp/import.yaml" >>"$tmp/import.ms"
  i=$((i + 1))
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
none=$(median "$tmp/none.ms")
sealed=$(median "$tmp/sealed.ms")
import=$(median "$tmp/import.ms")
echo "start with no sealed value (median of $runs)"
awk -v none="$none" -v sealed="$sealed" -v import="$import" 'BEGIN {
  printf "  %-38s %8.1f ms\n", "no sealed value", none
  printf "  %-38s %8.1f ms  %.2fx\n", "30 sealed values", sealed, sealed / none
  printf "  %-38s %8.1f ms  %.2fx\n", "first start importing 30 values", import, import / none
}'
