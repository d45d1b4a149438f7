#!/bin/sh
# The step-state call for a release with 50 screenshots, 10 trackers and every step done, on one
# core, for a one-file release, a 5,000-file one, a 1,000-playlist Blu-ray folder and a release of
# 30 screenshots of 10 MB each (warm: their digests are kept), and the application info warm (its
# first call, which reads FFmpeg's capability, as first_call_ms): each median is a figure to read.
exec taskset -c 0 "$1" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
