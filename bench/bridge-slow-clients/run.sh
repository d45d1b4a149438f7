#!/bin/sh
# Usage: run.sh <path to the bridge-slow-clients benchmark program>
set -e
exec "$1" --benchmark_min_time=2
