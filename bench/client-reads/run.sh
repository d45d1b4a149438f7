#!/bin/sh
# The read calls a page makes (the history, a release's overview, its steps) with three stored
# uploads whose torrent client takes the connection and never answers: each median is a figure to
# read, and the client's time-out is not in it.
exec taskset -c 0 "$1" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
