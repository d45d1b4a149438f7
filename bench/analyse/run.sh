#!/usr/bin/env bash
# make bench: the comparison with ffprobe on a small and a 1 GiB file of each container
# (BENCH_LARGE=1 adds the 8 GiB ones).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exec "$here/compare.sh" "$1"
