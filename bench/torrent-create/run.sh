#!/bin/bash
# Times torrent creation on warm-cache content on 1, 2 and 4 pinned cores against OpenSSL's own
# SHA-1 speed: the bound hashing can reach. Cases: one 2 GiB file with 4 MiB
# pieces, 1,000 files of 8 MiB and 20,000 files of 4 KiB.
# Usage: run.sh PATH-TO-torrent-create   (SCALE=0.25 shrinks every case; the cores are the first
# ones the script may use, so `taskset -c 8-11 run.sh ...` keeps it off busy cores)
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

# Wall, user and system seconds of a command, as "real user sys".
timed() {
  local TIMEFORMAT='%R %U %S'
  { time "$@" > /dev/null 2>&1; } 2>&1
}

# The first N cores this process may use, as a taskset list.
first_cores() {
  taskset -cp $$ | awk -F': ' '{print $2}' | tr ',' '\n' | awk -F- -v n="$1" '
    { lo = $1; hi = ($2 == "" ? $1 : $2); for (c = lo; c <= hi && k < n; c++) { out = out (k ? "," : "") c; k++ } }
    END { print out }'
}

openssl_mib=""
if command -v openssl > /dev/null; then
  openssl_mib="$(taskset -c "$(first_cores 1)" openssl speed -evp sha1 -bytes 1048576 -seconds 3 2>/dev/null |
    awk '/^sha1/ {v=$NF; sub(/k$/, "", v); printf "%.1f", v * 1000 / 1048576}')"
  echo "openssl sha1 (EVP), one core: ${openssl_mib} MiB/s; cores here: ${cores}; SHA extensions: $(grep -qw sha_ni /proc/cpuinfo && echo yes || echo no)"
fi

run_case() {  # name [piece-exponent; else the service's choice]
  local dir="$work/$1"
  find "$dir" -type f -print0 | sort -z | xargs -0 cat > /dev/null   # warm the cache
  local bytes exp fixed=()
  bytes="$(du -sb "$dir" | cut -f1)"
  [ -z "${2:-}" ] || fixed=(--piece-exp "$2")
  exp="${2:-$(awk '/^piece_length/ {p = $2; e = 0; while (p > 1) { p /= 2; e++ } print e}' <<<"$("$prog" "$dir" "$work/$1.torrent")")}"
  for n in 1 2 4; do
    [ "$n" -le "$cores" ] || continue
    local set ours line
    set="$(first_cores "$n")"
    ours="$(timed taskset -c "$set" "$prog" "$dir" "$work/$1.torrent" "${fixed[@]}")"
    line="$(awk -v n="$1" -v e="$exp" -v c="$n" -v b="$bytes" -v o="$ours" -v s="$openssl_mib" 'BEGIN {
      split(o, a, " "); mib = b / 1048576
      printf "%-12s piece=2^%-2d cores=%d  pomex %7.3fs (%7.1f MiB/s, user %.2fs sys %.2fs)", n, e, c, a[1], mib / a[1], a[2], a[3]
      if (s != "") printf "  of openssl bound %3.0f%%", 100 * (mib / a[1]) / (s * c)
      printf "\n" }')"
    echo "$line"
  done
  rm -rf "$dir" "$work/$1.torrent"
}

gib=$((1 << 30)); mib=$((1 << 20)); kib=1024
scaled() { awk -v v="$1" -v s="$scale" 'BEGIN {printf "%.0f", v * s}'; }
make_case one-2GiB 1 "$(scaled $((2 * gib)))"; run_case one-2GiB 22
make_case 1000x8MiB "$(scaled 1000)" $((8 * mib)); run_case 1000x8MiB
make_case 20000x4KiB "$(scaled 20000)" $((4 * kib)); run_case 20000x4KiB
