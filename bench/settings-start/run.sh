#!/bin/sh
# Times the start, each in a fresh process: the program itself until it prints its address and
# until its first call answers, and the settings and core part of it alone; over a data root
# holding 30 sealed tracker keys, one holding none, and a first start that imports 30 keys from a
# settings file. The runs alternate
# so that a busy machine weighs on every case alike; medians are printed.
set -eu
prog=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
pomex=$(dirname "$prog")/../pomex
runs=${RUNS:-7}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$prog" seed "$tmp/none" 0
"$prog" seed "$tmp/sealed" 30
"$prog" plain "$tmp/file" 30 "$tmp/import.yaml"
# A program built without its front end serves the one it finds under the working folder.
mkdir -p "$tmp/gui/frontend/dist"
echo '<!doctype html><title>pomex</title>' >"$tmp/gui/frontend/dist/index.html"
cd "$tmp"
ms() {
  tee "$tmp/last.out" | sed -n 's/^start-ms //p' >>"$tmp/$1.ms"
  sed -n 's/^ready-ms //p' "$tmp/last.out" >>"$tmp/$1.ready"
}
i=0
while [ "$i" -lt "$runs" ]; do
  for how in program start; do
    if [ "$how" = program ]; then set -- "$prog" program "$pomex"; else set -- "$prog" start; fi
    [ "$how" = program ] && [ ! -x "$pomex" ] && continue
    "$@" "$tmp/none" | ms "$how-none"
    "$@" "$tmp/sealed" | ms "$how-sealed"
    rm -rf "$tmp/first"
    "$@" "$tmp/first" "$tmp/import.yaml" | ms "$how-import"
  done
  i=$((i + 1))
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for how in program start; do
  [ -s "$tmp/$how-none.ms" ] || continue
  if [ "$how" = program ]; then echo "the program until it prints its address (median of $runs)"; else
    echo "its settings and core part alone (median of $runs)"; fi
  awk -v none="$(median "$tmp/$how-none.ms")" -v sealed="$(median "$tmp/$how-sealed.ms")" \
    -v import="$(median "$tmp/$how-import.ms")" 'BEGIN {
    printf "  %-34s %8.1f ms\n", "no sealed value", none
    printf "  %-34s %8.1f ms  %.2fx\n", "30 sealed values", sealed, sealed / none
    printf "  %-34s %8.1f ms  %.2fx\n", "first start importing 30 values", import, import / none
  }'
  [ -s "$tmp/$how-none.ready" ] || continue
  echo "the program until its first call answers (median of $runs): the settings screen's, from the stored settings"
  awk -v none="$(median "$tmp/$how-none.ready")" -v sealed="$(median "$tmp/$how-sealed.ready")" \
    -v import="$(median "$tmp/$how-import.ready")" 'BEGIN {
    printf "  %-34s %8.1f ms\n", "no sealed value", none
    printf "  %-34s %8.1f ms  %.2fx\n", "30 sealed values", sealed, sealed / none
    printf "  %-34s %8.1f ms  %.2fx\n", "first start importing 30 values", import, import / none
  }'
done
