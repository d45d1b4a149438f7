#!/usr/bin/env python3
"""Checks the areas' includes against their CMakeLists and the layer order.

Two rules, for every source and header under src/:
  1. An include of another area's header needs that area in the including area's DEPS
     (TEST_DEPS also count for tests and test-only headers; every test program links the test kit).
  2. No area's library includes a header of a higher layer (see LAYERS below); a test may, when
     it declares that area in TEST_DEPS (the core's tests run on the real composition root).
Prints every violation and exits 1 when there is one. Run by `make test` (CTest: layering).
"""
import os
import re
import sys

# Lowest first. An area is placed by its longest matching folder prefix; an area that matches
# none is an error, so a new area gets a layer when it is created.
LAYERS = [
    ("base", ["base"]),
    # Leaf helpers: value types, the HTTP client, parsers' readers, OS adapters. platform knows
    # nothing of the application: it offers the shells and assets that the application drives.
    ("leaf", ["web", "httpclient", "redaction", "bencode", "darodirar/bytes", "pathutil", "languageutil",
              "imagehostpolicy", "services/imagehost", "discparse", "duvo", "halyn", "authmaterial",
              "endpoints", "testing", "platform", "qbittorrent",
              # Provider helpers shared by the metadata clients and the form-filling adapters.
              "metadata/metautil",
              # FFmpeg runs, PNG images and digests, shared by the screenshots, the DVD menu
              # engine and the Blu-ray analyser.
              "media", "imaging", "digest"]),
    ("api", ["api"]),
    # The disc engines: the Blu-ray analyser and the DVD-Video reader and menu engine. They keep
    # their own records; the services above them speak api.
    ("disc engines", ["bdinfo", "dvdvideo"]),
    # Services below the settings: storage, files, torrents, logging, the media analyser.
    ("services", ["services", "db", "services/bdinfo", "services/dvdmenus", "paths", "filesystem", "torrent", "cookies", "logging", "darodirar/analyser",
                  "trackers/impl",
                  # Metadata provider clients (on the api records and logger).
                  "metadata/tmdb", "metadata/imdb", "metadata/bluraysite",
                  "metadata/tvdb", "metadata/tvmaze", "metadata/thexem", "metadata/seasonep"]),
    ("config", ["config", "configstore"]),
    # Services that are handed the settings when they are built. The tracker framework reads the
    # tracker settings; its adapter kit (trackers/impl) stays below the settings.
    ("settings services", ["trackerauth", "trackers/trackerdata", "trackers", "imagehosting",
                           "services/screenshots", "services/description/unit3d", "clients", "dupechecking",
                           # The UNIT3D adapters and TVC sit on the tracker framework.
                           "trackers/impl/unit3d", "trackers/impl/tvc",
                           # The metadata service and its analysis bridge (the bridge runs the analyser).
                           "metadata", "metadata/darodirar"]),
    ("core", ["core"]),
    ("guishared", ["guishared"]),
    ("guiapp", ["guiapp"]),
]

AREA_CALL = re.compile(r"pomex_area\s*\((.*?)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def find_areas(src):
    areas = {}
    for dirpath, _, files in os.walk(src):
        if "CMakeLists.txt" not in files:
            continue
        rel = os.path.relpath(dirpath, src).replace(os.sep, "/")
        text = open(os.path.join(dirpath, "CMakeLists.txt"), encoding="utf-8").read()
        text = re.sub(r"#.*", "", text)
        call = AREA_CALL.search(text)
        if not call:
            continue
        words = call.group(1).split()
        deps, test_deps, mode = set(), set(), None
        for w in words:
            if w in ("DEPS", "TEST_DEPS"):
                mode = w
            elif w == "RECURSE":
                continue
            elif w.startswith("pomex_") and mode:
                (deps if mode == "DEPS" else test_deps).add(w[len("pomex_"):])
        areas[rel] = {"recurse": "RECURSE" in words, "deps": deps, "test_deps": test_deps}
    return areas


def layer_of(area):
    best, rank = None, None
    for i, (_, prefixes) in enumerate(LAYERS):
        for p in prefixes:
            if (area == p or area.startswith(p + "/")) and (best is None or len(p) > len(best)):
                best, rank = p, i
    return rank


def owner_of(path, areas):
    """The area owning a file path relative to src/ (the deepest area folder above it)."""
    parts = path.split("/")[:-1]
    while parts:
        cand = "/".join(parts)
        if cand in areas:
            return cand
        parts.pop()
    return None


def is_test_file(name):
    base = os.path.basename(name)
    return (base.endswith("_test.cpp") or base.endswith("_test.h") or base.startswith("test_")
            or "for_test" in base)


def main():
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
    src = os.path.join(root, "src")
    areas = find_areas(src)
    names = {a.replace("/", "_"): a for a in areas}
    problems = []
    for area in sorted(areas):
        if layer_of(area) is None:
            problems.append(f"{area}: area has no layer in tools/check-layering.py")
    for dirpath, _, files in os.walk(src):
        for f in files:
            if not f.endswith((".cpp", ".h")):
                continue
            rel = os.path.relpath(os.path.join(dirpath, f), src).replace(os.sep, "/")
            area = owner_of(rel, areas)
            if area is None:
                continue
            info = areas[area]
            allowed = {names[d] for d in info["deps"] if d in names}
            if is_test_file(rel):
                allowed |= {names[d] for d in info["test_deps"] if d in names}
                allowed.add("testing")
            text = open(os.path.join(dirpath, f), encoding="utf-8", errors="replace").read()
            for inc in INCLUDE.findall(text):
                if not os.path.exists(os.path.join(src, inc)):
                    continue  # generated or outside src/
                target = owner_of(inc, areas)
                if target is None or target == area:
                    continue
                if target not in allowed:
                    problems.append(f"src/{rel}: includes {inc} of area {target}, which {area}/CMakeLists.txt "
                                    f"does not declare")
                lo, hi = layer_of(area), layer_of(target)
                if is_test_file(rel):
                    continue  # a test program may drive its area through higher ones it declares
                if lo is not None and hi is not None and hi > lo:
                    problems.append(f"src/{rel}: {area} ({LAYERS[lo][0]}) includes {inc} of the higher layer "
                                    f"{target} ({LAYERS[hi][0]})")
    for p in problems:
        print(p)
    if problems:
        print(f"layering: {len(problems)} problem(s)")
        return 1
    print(f"layering: {len(areas)} areas clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())
