#!/bin/bash
# Times torrent creation against single-core SHA-1 (sha1sum) on the same warm-cache content:
# one 4 GiB file, 1,000 files of 8 MiB and 20,000 files of 4 KiB. No other torrent maker is compared:
# the project does not run other torrent-creation programs.
# Usage: run.sh PATH-TO-torrent-create   (SCALE=0.25 shrinks every case)
set -euo pipefail
prog="$1"
scale="${SCALE:-1}"
work="$(mktemp -d "${TMPDIR:-/tmp}/torrent-create-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cores="$(nproc)"

make_case() {  # name files size_bytes
  local dir="$work/$1" n="$2" size="$3"
  mkdir -p "$dir"
  if [ "$n" -eq 1 ]; then
    head -c "$size" /dev/urandom > "$dir/file.bin"
  else
    head -c "$size" /dev/urandom > "$work/seed.bin"
    for ((i = 0; i < n; i++)); do cp "$work/seed.bin" "$dir/f$(printf %05d "$i").bin"; done
    rm -f "$work/seed.bin"
  fi
}

run_case() {  # name
  local dir="$work/$1"
  find "$dir" -type f -print0 | sort -z | xargs -0 cat > /dev/null   # warm the cache
  local out hash_s sha_s exp
  out="$("$prog" "$dir" "$work/$1.torrent")"
  hash_s="$(awk '/^hash_seconds/ {print $2}' <<<"$out")"
  exp="$(awk '/^piece_length/ {print $2}' <<<"$out")"
  local t0 t1
  t0="$(date +%s.%N)"
  find "$dir" -type f -print0 | sort -z | xargs -0 taskset -c 0 sha1sum > /dev/null
  t1="$(date +%s.%N)"
  sha_s="$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", b - a}')"
  local bytes
  bytes="$(du -sb "$dir" | cut -f1)"
  awk -v n="$1" -v p="$exp" -v h="$hash_s" -v s="$sha_s" -v b="$bytes" -v c="$cores" 'BEGIN {
    printf "%-22s piece=%-9s halyn=%8.3fs (%7.1f MiB/s)  sha1sum-1core=%8.3fs (%7.1f MiB/s)  ratio=%5.2fx (cores=%d)\n",
      n, p, h, b / 1048576 / h, s, b / 1048576 / s, s / h, c }'
  rm -rf "$dir" "$work/$1.torrent"
}

# One core's SHA-1 through OpenSSL (the library the hashing uses), for the cores x one-core bound,
# when the openssl command is there.
if command -v openssl > /dev/null; then
  openssl_mib="$(taskset -c 0 openssl speed -evp sha1 -bytes 1048576 -seconds 3 2>/dev/null |
    awk '/^sha1/ {v=$NF; sub(/k$/, "", v); printf "%.1f", v * 1000 / 1048576}')"
  echo "openssl sha1, one core: ${openssl_mib} MiB/s; cores: ${cores}"
fi

gib=$((1 << 30)); mib=$((1 << 20)); kib=1024
scaled() { awk -v v="$1" -v s="$scale" 'BEGIN {printf "%.0f", v * s}'; }
make_case one-4GiB 1 "$(scaled $((4 * gib)))"; run_case one-4GiB
make_case 1000x8MiB "$(scaled 1000)" $((8 * mib)); run_case 1000x8MiB
make_case 20000x4KiB "$(scaled 20000)" $((4 * kib)); run_case 20000x4KiB
