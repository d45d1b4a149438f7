#!/usr/bin/env bash
# Measures the build budget on a clean clone: CPU seconds and wall time of a clean `make test`
# with ccache off, the size of the test tree, and the lines of C++ under src/ and gui/.
#
#   tools/measure-build.sh [--cpus 0,1 | --two-cores] [--rev <commit>] [--keep]
#
# --cpus pins the whole run to those CPUs (taskset) and runs as many jobs as it lists;
# --two-cores is --cpus 0,1, the figure the 45-minute budget is for; --rev measures a
# commit other than HEAD; --keep leaves the clone for a look afterwards. The set-up runs before
# the clock starts, so installing packages is not counted.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cpus="" rev=HEAD keep=0
while (($#)); do
  case $1 in
    --cpus) cpus=$2; shift 2 ;;
    --two-cores) cpus=0,1; shift ;;
    --rev) rev=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "usage: $0 [--cpus LIST | --two-cores] [--rev COMMIT] [--keep]" >&2; exit 2 ;;
  esac
done

work=$(mktemp -d /tmp/pomex-measure.XXXXXX)
cleanup() { ((keep)) || rm -rf "$work"; }
trap cleanup EXIT
git clone -q "$root" "$work/src"
git -C "$work/src" checkout -q "$rev"
cd "$work/src"
bash scripts/setup.sh >/dev/null

lines=$(git ls-files -- 'src/*.cpp' 'src/*.h' 'gui/*.cpp' 'gui/*.h' | xargs cat | wc -l)
pin=()
jobs=$(nproc)
if [ -n "$cpus" ]; then
  pin=(taskset -c "$cpus")
  jobs=$(awk -F, '{n=0; for (i=1;i<=NF;i++) { if (split($i,r,"-")==2) n+=r[2]-r[1]+1; else n++ } print n}' <<<"$cpus")
fi

export CCACHE_DISABLE=1 CI=${CI:-true}
log="$work/make-test.log"
touch "$work/since"
start=$(date +%s.%N)
status=0
"${pin[@]}" /usr/bin/time -f '%U %S' -o "$work/cpu" make test JOBS="$jobs" >"$log" 2>&1 || status=$?
end=$(date +%s.%N)

# time(1) puts "Command exited with non-zero status N" before the figures when make fails.
read -r user sys < <(tail -n 1 "$work/cpu")
cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN {printf "%.0f", u + s}')
wall=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.0f", b - a}')
tree=$(du -sm build/test | cut -f1)
per=$(awk -v c="$cpu" -v l="$lines" 'BEGIN {printf "%.1f", c * 1000 / l}')
echo "revision:          $(git rev-parse --short HEAD)"
echo "cpus:              ${cpus:-all ($jobs)}"
echo "lines of C++:      $lines"
echo "make test status:  $status"
echo "CPU seconds:       $cpu (user $user, system $sys)"
echo "CPU s per 1k lines: $per (budget 20)"
if [ -n "$cpus" ] && [ "$jobs" = 2 ]; then
  echo "wall seconds:      $wall (budget 2700 on two cores)"
else
  echo "wall seconds:      $wall"
fi
echo "test tree:         ${tree} MB (budget 2048)"
# Where the time went: the build steps that took longest (wall seconds under the run's load, from
# ninja's log) and the slowest tests (ctest's record of the run).
if [ -f build/test/.ninja_log ]; then
  echo "longest build steps (s):"
  awk 'NR > 1 { printf "  %7.1f %s\n", ($2 - $1) / 1000, $4 }' build/test/.ninja_log | sort -rn | head -n 15 || true  # head ends the pipe early: that is no failure
  awk 'NR > 1 { d = ($2 - $1) / 1000; if ($4 ~ /_test\.dir\//) t += d; else if ($4 ~ /\.o$/) l += d; else k += d }
       END { printf "  sum of steps: units of test programs %.0f s, units of libraries %.0f s, links and the rest %.0f s\n", t, l, k }' \
    build/test/.ninja_log
fi
if [ -f build/test/Testing/Temporary/CTestCostData.txt ]; then
  echo "slowest tests (s):"
  awk '/^---/ { exit } NF == 3 { printf "  %7.1f %s\n", $3, $1 }' build/test/Testing/Temporary/CTestCostData.txt | sort -rn | head -n 10 || true
fi
if ((status)); then
  # The tests that failed, with the end of each one's output, as CI shows them.
  python3 scripts/failed-tests.py build/test "$log" "$work/since" || tail -40 "$log"
  exit "$status"
fi
