#!/bin/sh
# A source's facts read from what was kept, a source past its watches walked at every call (a
# folder link into a tree of 30,000 folders), and how long after a rewrite through a name outside
# the release an open page is told of it: each median is a figure to read.
exec "$1" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
