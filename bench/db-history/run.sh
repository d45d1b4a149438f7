#!/usr/bin/env bash
# Seeds 10,000 releases and 100,000 upload records, times the history list, the stored-paths
# list and a one-release purge through the repository, then the same SQL in the sqlite3 shell.
set -euo pipefail
prog=${1:?usage: run.sh path/to/db-history}
command -v sqlite3 >/dev/null || { echo "run.sh: sqlite3 command-line tool not found" >&2; exit 1; }
repeats=5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/bench.sqlite"

echo "== repository (db-history run)"
"$prog" run "$file"

# One shell per run, so each purge gets a release that is still there; .timer reports the
# statement time alone, without the shell's start-up.
cli() {
  local label=$1 kind=$2
  local times=()
  for ((i = 0; i < repeats; i++)); do
    local sql="$work/q.sql"
    # Same connection settings as the repository's (foreign keys on; the file is already WAL), and
    # the schema read before the timer starts, as an open repository has already read it.
    printf 'PRAGMA foreign_keys = ON;\n.output /dev/null\nSELECT count(*) FROM sqlite_schema;\n.timer on\n' > "$sql"
    if [[ $kind == purge ]]; then
      "$prog" sql purge $((100 + i)) >> "$sql"
    else
      "$prog" sql "$kind" >> "$sql"
    fi
    # Sum the real time of every statement in the script (the purge is several).
    times+=("$(sqlite3 "$file" < "$sql" | awk '/^Run Time:/ { s += $4 } END { printf "%.2f", s * 1000 }')")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v label="$label" '
    { t[NR] = $1 } END { printf "%-28s best=%9.2f ms  median=%9.2f ms\n", label, t[1], t[int(NR / 2) + 1] }'
}

echo "== sqlite3 shell, same SQL, same file"
cli "history list" history
cli "stored-paths list" paths
cli "purge (1 release)" purge
