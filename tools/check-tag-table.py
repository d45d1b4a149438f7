#!/usr/bin/env python3
"""Checks the release-name tag table: header, block order, per-block row counts, contiguous
blocks, no duplicate (Type, Tag) pairs and known release kinds.

Usage: check-tag-table.py [path/to/tags.csv]   (exit status 0 when the table is sound)
"""
import csv
import os
import sys

HEADER = ["Type", "Tag", "Title", "Regexp", "Other", "ReleaseType", "TypeExclusive"]
BLOCKS = [
    ("arch", 11), ("audio", 38), ("bitdepth", 3), ("channels", 13), ("codec", 19),
    ("collection", 104), ("container", 17), ("cut", 10), ("edition", 21), ("ext", 60),
    ("genre", 32), ("hdr", 7), ("language", 59), ("other", 106), ("platform", 59),
    ("region", 23), ("resolution", 17), ("size", 21), ("source", 123), ("group", 69),
]
TOTAL = 812
KINDS = {"", "app", "audiobook", "book", "comic", "education", "episode", "game", "magazine",
         "movie", "music", "series"}


def check(path):
    problems = []
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    if not rows or rows[0] != HEADER:
        return ["header is %r, want %r" % (rows[0] if rows else None, HEADER)]
    body = rows[1:]
    if len(body) != TOTAL:
        problems.append("%d rows, want %d" % (len(body), TOTAL))
    order = []
    counts = {}
    seen = {}
    for n, row in enumerate(body, start=1):
        if len(row) != len(HEADER):
            problems.append("line %d: %d fields" % (n, len(row)))
            continue
        key, tag = row[0], row[1]
        if not order or order[-1] != key:
            if key in order:
                problems.append("line %d: block %r is not contiguous" % (n, key))
            order.append(key)
        counts[key] = counts.get(key, 0) + 1
        if not tag:
            problems.append("line %d: empty tag" % n)
        if (key, tag) in seen:
            problems.append("line %d: %s %r already on line %d" % (n, key, tag, seen[(key, tag)]))
        seen[(key, tag)] = n
        if row[5] not in KINDS:
            problems.append("line %d: unknown release kind %r" % (n, row[5]))
        if row[6] not in ("", "1"):
            problems.append("line %d: TypeExclusive %r" % (n, row[6]))
    want_order = [k for k, _ in BLOCKS]
    if order != want_order:
        problems.append("block order %r, want %r" % (order, want_order))
    for key, want in BLOCKS:
        if counts.get(key, 0) != want:
            problems.append("block %s: %d rows, want %d" % (key, counts.get(key, 0), want))
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src", "duvo", "taginfo", "tags.csv")
    problems = check(path)
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        return 1
    print("tag table ok: %d rows in %d blocks" % (TOTAL, len(BLOCKS)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
