#!/usr/bin/env bash
# make bench: the comparison with ffprobe on a small and a 1 GiB file of each container
# (BENCH_LARGE=1 adds the 8 GiB ones), then the DVD title-table cases of dvd.sh.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$here/compare.sh" "$1"
exec "$here/dvd.sh" "$1"
