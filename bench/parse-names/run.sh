#!/usr/bin/env bash
# Generates 20,000 varied release names and reports the parse rate and the parser's build time.
set -euo pipefail
prog=${1:?usage: run.sh path/to/parse-names}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
names=$(mktemp)
trap 'rm -f "$names"' EXIT
python3 "$here/gen-names.py" 20000 1 > "$names"
"$prog" --bench < "$names"
