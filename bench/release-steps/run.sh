#!/bin/sh
# The step-state call for a release with 50 screenshots, 10 trackers and every step done, on one
# core: its median is the figure to read.
exec taskset -c 0 "$1" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
