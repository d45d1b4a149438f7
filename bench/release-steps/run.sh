#!/bin/sh
# The step-state call for a release with 50 screenshots, 10 trackers and every step done, on one
# core, for a one-file release, a 5,000-file one and a 1,000-playlist Blu-ray folder: each median is
# a figure to read.
exec taskset -c 0 "$1" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
