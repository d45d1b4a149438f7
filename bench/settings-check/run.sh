#!/bin/sh
# Usage: run.sh <path to the settings-check benchmark program>
set -e
exec "$1" --benchmark_min_time=0.5
