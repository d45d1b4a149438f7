#!/usr/bin/env python3
"""Checks the areas' includes against their CMakeLists and the layer order.

Three rules, for every source and header under src/:
  1. An include of another area's header needs that area in the including area's DEPS
     (TEST_DEPS also count for tests and test-only headers; every test program links the test kit).
  2. No area's library includes a header of a higher layer (see LAYERS below); a test may, when
     it declares that area in TEST_DEPS.
  3. The top folders of src/ include each other without a loop, tests counted: a folder holds
     areas of one layer band, so that the folders themselves show the layers. Only the test kit
     (src/testing) is left out as a target of tests, since every test program links it.
  4. Inside the media analyser, a container folder (container/<format>/) includes no other
     container's folder, and codec/ includes none: what two containers share lives in codec/ or
     the analyser root. The one allowed step is written in CONTAINER_STEPS with its reason.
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
              "metadata/metautil", "episodetitle",
              # FFmpeg runs, PNG images and digests, shared by the screenshots, the DVD menu
              # engine and the Blu-ray analyser.
              "media", "imaging", "digest"]),
    ("api", ["api"]),
    # The disc engines: the DVD-Video reader and menu engine. They keep their own records; the
    # services above them speak api.
    ("disc engines", ["dvdvideo"]),
    # Services below the settings: storage, files, torrents, logging, the media analyser.
    ("services", ["services", "db", "services/bdinfo", "services/dvdmenus", "paths", "filesystem", "torrent", "cookies", "logging", "darodirar/analyser",
                  # The Blu-ray analyser reads its streams with the media analyser's codec probes.
                  "bdinfo",
                  "trackers/impl",
                  # Metadata provider clients (on the api records and logger).
                  "metadata/tmdb", "metadata/imdb", "metadata/bluraysite",
                  "metadata/tvdb", "metadata/tvmaze", "metadata/thexem", "metadata/seasonep"]),
    ("config", ["config", "configstore"]),
    # Services that are handed the settings when they are built. The tracker framework reads the
    # tracker settings; its adapter kit (trackers/impl) stays below the settings.
    ("settings services", ["trackers/trackerauth", "trackers/trackerdata", "trackers", "imagehosting",
                           "services/screenshots", "services/description/unit3d", "services/description/mtv",
                           "services/description/hdb", "clients", "trackers/dupechecking",
                           # The tracker adapters sit on the tracker framework (each its own area).
                           "trackers/impl/unit3d", "trackers/impl/tvc", "trackers/impl/btn", "trackers/impl/mtv",
                           "trackers/impl/ptp", "trackers/impl/ar",
                           "trackers/impl/bjs", "trackers/impl/bt", "trackers/impl/gpw", "trackers/impl/nbl",
                           "trackers/impl/ant",
                           "trackers/impl/dc", "trackers/impl/spd", "trackers/impl/tl", "trackers/impl/rtf",
                           "trackers/impl/bhd", "trackers/impl/hdb",
                           "trackers/impl/bhdtv",
                           "trackers/impl/czt",
                           # The AvistaZ-family adapter (AZ, CZ, PHD).
                           "trackers/impl/avistaz",
                           "trackers/impl/commonhttp/steps", "trackers/impl/thr", "trackers/impl/ff", "trackers/impl/fl",
                           "trackers/impl/pts", "trackers/impl/is", "trackers/impl/hds", "trackers/impl/hdt",
                           "trackers/impl/asc",
                           # The metadata service and its analysis bridge (the bridge runs the analyser).
                           "metadata", "metadata/darodirar"]),
    ("core", ["core"]),
    ("guishared", ["guishared"]),
    ("guiapp", ["guiapp"]),
]

# The test kit: every test program links it, so tests including it add no edge between folders.
TEST_KIT = "testing"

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


ANALYSER = "darodirar/analyser"
# Container folders that may include another one, with why.
CONTAINER_STEPS = {
    # A DVD title set is a program stream: the VOB pass measures it with the PS reader.
    ("dvd", "mpegps"),
}


def container_steps(src):
    """Includes between the analyser's container folders, and from codec/ into any of them."""
    problems = []
    base = os.path.join(src, ANALYSER)
    for folder in ("container", "codec"):
        for dirpath, _, files in os.walk(os.path.join(base, folder)):
            rel_dir = os.path.relpath(dirpath, base).replace(os.sep, "/").split("/")
            if folder == "container" and len(rel_dir) < 2:
                continue  # container/ itself holds only shared test helpers
            own = rel_dir[1] if folder == "container" else None
            for f in sorted(files):
                if not f.endswith((".cpp", ".h")):
                    continue
                text = open(os.path.join(dirpath, f), encoding="utf-8", errors="replace").read()
                for inc in INCLUDE.findall(text):
                    parts = inc.split("/")
                    if inc.startswith(ANALYSER + "/container/") and len(parts) > 4:
                        target = parts[3]
                        if target != own and (own, target) not in CONTAINER_STEPS:
                            where = "/".join(rel_dir)
                            problems.append(f"src/{ANALYSER}/{where}/{f}: includes {inc} of another container")
    return problems


def is_test_file(name):
    base = os.path.basename(name)
    return (base.endswith("_test.cpp") or base.endswith("_test.h") or base.startswith("test_")
            or "for_test" in base)


def folder_cycles(src):
    """One problem per loop among the top folders of src/, with an include for each step."""
    tops = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    edges = {t: {} for t in tops}
    for dirpath, _, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith((".cpp", ".h")):
                continue
            rel = os.path.relpath(os.path.join(dirpath, f), src).replace(os.sep, "/")
            top = rel.split("/")[0]
            if top not in edges:
                continue
            text = open(os.path.join(dirpath, f), encoding="utf-8", errors="replace").read()
            for inc in INCLUDE.findall(text):
                target = inc.split("/")[0]
                if target == top or target not in edges or not os.path.exists(os.path.join(src, inc)):
                    continue
                if target == TEST_KIT and is_test_file(rel):
                    continue
                edges[top].setdefault(target, f"src/{rel} includes {inc}")
    # Tarjan's strongly connected components, without recursion.
    index, low, on_stack, stack, loops = {}, {}, set(), [], []
    for root in tops:
        if root in index:
            continue
        work = [(root, iter(sorted(edges[root])))]
        index[root] = low[root] = len(index)
        stack.append(root)
        on_stack.add(root)
        while work:
            node, it = work[-1]
            nxt = next(it, None)
            if nxt is not None:
                if nxt not in index:
                    index[nxt] = low[nxt] = len(index)
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(edges[nxt]))))
                elif nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                comp = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    comp.append(w)
                    if w == node:
                        break
                if len(comp) > 1:
                    loops.append(sorted(comp))
    problems = []
    for comp in loops:
        steps = [f"{a} -> {b}: {edges[a][b]}" for a in comp for b in sorted(edges[a]) if b in comp]
        problems.append(f"top folders {', '.join(comp)} include each other in a loop:\n  " + "\n  ".join(steps))
    return problems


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
    problems += folder_cycles(src)
    problems += container_steps(src)
    for p in problems:
        print(p)
    if problems:
        print(f"layering: {len(problems)} problem(s)")
        return 1
    print(f"layering: {len(areas)} areas clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())
