#!/bin/sh
# Loads and saves settings holding 30 sealed secrets.
exec "$1" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
