#!/usr/bin/env python3
"""Names what failed in a `make test` run and shows the end of each failure's output.

    scripts/failed-tests.py <test tree> <run log> <since>

<since> is a file made when the run started: ctest's logs older than it belong to an earlier run.
With failed tests it lists their names, then the last lines of each one's output (read from
ctest's LastTest.log), then the names again; without any (the build or the set-up failed), it
shows the build steps that failed from the run log, or the run log's last lines.
"""
import os
import re
import sys

TAIL_LINES = 40
# GoogleTest names each failed case on a line of its own; they are shown even when the output's
# tail has scrolled past them.
GTEST_FAILED = re.compile(r"^\[  FAILED  \] (\S+\.\S+)")
NINJA_LINE = re.compile(r"^(\[\d+/\d+\] |FAILED: |ninja: )")


def fresh(path, since):
    return os.path.exists(path) and os.path.getmtime(path) >= os.path.getmtime(since)


def failed_names(tree, since):
    path = os.path.join(tree, "Testing", "Temporary", "LastTestsFailed.log")
    if not fresh(path, since):
        return []
    names = []
    with open(path, errors="replace") as f:
        for line in f:
            # "<number>:<name>"
            _, _, name = line.strip().partition(":")
            if name:
                names.append(name)
    return names


def outputs(tree, since):
    """Each test's output in LastTest.log, by name."""
    path = os.path.join(tree, "Testing", "Temporary", "LastTest.log")
    if not fresh(path, since):
        return {}
    with open(path, errors="replace") as f:
        text = f.read()
    found = {}
    starts = list(re.finditer(r'^"(?P<name>[^"]+)" start time: .*\nOutput:\n-+\n', text, re.M))
    for m in starts:
        end = text.find("<end of output>", m.end())
        found[m.group("name")] = text[m.end() : end if end >= 0 else len(text)]
    return found


def build_failures(log):
    """The build steps ninja reported as failed, each with the lines that follow it."""
    if not os.path.exists(log):
        return []
    with open(log, errors="replace") as f:
        lines = f.read().splitlines()
    shown = []
    for i, line in enumerate(lines):
        if line.startswith("FAILED: "):
            step = [line]
            # Up to ninja's next progress line or its closing words.
            for more in lines[i + 1 : i + TAIL_LINES]:
                if NINJA_LINE.match(more):
                    break
                step.append(more)
            shown.append(step)
    return shown


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    tree, log, since = sys.argv[1:]
    names = failed_names(tree, since)
    print()
    print("=" * 72)
    if names:
        found = outputs(tree, since)
        print(f"{len(names)} test(s) failed: {' '.join(names)}")
        for name in names:
            out = found.get(name)
            print()
            if out is None:
                print(f"---- {name}: its output is not in LastTest.log")
                continue
            lines = out.rstrip("\n").splitlines()
            cases = [m.group(1) for m in map(GTEST_FAILED.match, lines) if m]
            print(f"---- {name}: last {min(TAIL_LINES, len(lines))} of {len(lines)} lines of output")
            for line in lines[-TAIL_LINES:]:
                print(line)
            if cases:
                print(f"---- {name}: failed cases")
                for case in dict.fromkeys(cases):
                    print(f"  {case}")
        print()
        print(f"failed tests: {' '.join(names)}")
        return 0
    steps = build_failures(log)
    if steps:
        print(f"no test ran to the end: {len(steps)} build step(s) failed")
        for step in steps:
            print()
            for line in step:
                print(line)
        return 0
    print("make test failed before any test failed; the last lines of its output:")
    if os.path.exists(log):
        with open(log, errors="replace") as f:
            for line in f.read().splitlines()[-TAIL_LINES:]:
                print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
