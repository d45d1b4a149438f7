#!/usr/bin/env bash
# Runs every benchmark: bench/<name>/run.sh when it exists (it gets the program's path),
# else the Google Benchmark program build/bench/<name> itself.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/build/bench}
for dir in "$root"/bench/*/; do
  name=$(basename "$dir")
  prog="$out/$name"
  [ -x "$prog" ] || continue
  echo "== $name"
  if [ -x "$dir/run.sh" ]; then "$dir/run.sh" "$prog"; else "$prog"; fi
done
