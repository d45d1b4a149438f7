#!/bin/sh
# Usage: run.sh <path to the replies benchmark program>
set -e
exec "$1" --benchmark_min_time=1
