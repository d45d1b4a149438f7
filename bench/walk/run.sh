#!/bin/sh
# Walks on fresh random seeds for 10 minutes (POMEX_WALK_MINUTES) or 200 walks, whichever ends
# first; a read call slower than one second while qBittorrent answers nothing is a fault here.
# The figures to read: the walks run, those that failed (with their seeds and shrunk sequences in
# walk-failures.txt) and how many of each action were done.
POMEX_WALK_MINUTES="${POMEX_WALK_MINUTES:-10}" exec "$1"
