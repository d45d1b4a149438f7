#!/usr/bin/env python3
"""Keeps the layout of the front end (gui/frontend/src) and its browser suites (gui/e2e).

  frontend-layout.py apply   moves every file not yet in its folder (git mv) and points every
                             relative import, export, import(), vi.mock(),
                             new URL(..., import.meta.url) and join(here, ...) of a script's own
                             folder at the new places, and every path to a
                             moved file in the build files and documents. Stops, naming the file,
                             when a file is in no folder of the map below. Running it again
                             changes nothing.
  frontend-layout.py check   reads every import of the TypeScript, TSX and MJS files of gui/ and
                             fails on any import circle (type-only imports count) and on any
                             import from a folder to one above it in FOLDER_ORDER. Run by
                             `make test` (CTest: frontend_layout).
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = "gui/frontend/src"
E2E = "gui/e2e"

# Where each file lives, by its name at the root of its tree. A file named here that is already
# in its folder is left alone; a file at a root that is named nowhere stops `apply`.
SRC_FOLDERS = {
    # Entry files: only these (and tests of them) stay at the root.
    "": ["main.tsx", "App.tsx", "styles.css"],
    # Small helpers that know nothing of the program.
    "util": ["limit.ts", "timers.ts", "sanitize.ts"],
    # What only the unit tests use: the drawing root and the Node modules they read.
    "testkit": ["drawing-root.fake.ts", "node-fs.d.ts", "node-zlib.d.ts"],
    # The talk with the program: the bridge, its methods, its health, the shared types, the
    # settings-applied event, the job snapshots and their followers.
    "bridge": ["types.ts", "bridge.ts", "bridge-methods.ts", "bridge-health.ts", "settings-applied.ts",
               "jobs.ts", "event-source.fake.ts"],
    # The words: errors, plain sentences, formatting, the settings' labels and notices, the About
    # box's lines.
    "words": ["errors.ts", "plain.ts", "format.ts", "settings-labels.ts", "settings-form.ts", "settings-files.ts",
              "about.ts"],
    # The release's state: the steps, what each step's truth is, the upload gate and its rows,
    # duplicates, refusals, progress, the stored release, and the step panels' own models.
    "release/state": ["steps.ts", "step-truth.ts", "steps-refresh.ts", "upload-gate.ts", "upload-rows.ts",
                      "upload-refusals.ts", "dupes.ts", "release-state.ts", "release-jobs.ts", "release.ts",
                      "open-release.ts", "progress.ts", "dryrun-cancel.ts", "screens.ts", "playlists.ts",
                      "descriptions.ts", "dvdmenu.ts", "metadata-progress.ts", "release-shared.ts",
                      "release-shared.fake.ts", "testdata/discover-playlists.json"],
    # Shared components, hooks, icons and the image cache.
    "components": ["components.tsx", "hooks.ts", "icons.ts", "icon-raster.ts", "images.ts", "FolderBrowser.tsx"],
    # The release screen's step panels.
    "release/panels": ["MetadataPanel.tsx", "PlaylistsPanel.tsx", "DupePanel.tsx", "ScreenshotsPanel.tsx",
                       "ImagesPanel.tsx", "DescriptionsPanel.tsx", "DvdMenuPanel.tsx", "DryRunPanel.tsx",
                       "UploadPanel.tsx"],
    "release": ["ReleaseScreen.tsx"],
    "settings": ["SettingsScreen.tsx"],
    "history": ["HistoryScreen.tsx", "history.ts"],
    "accounts": ["AccountsScreen.tsx", "accounts.ts"],
    "log": ["LogScreen.tsx"],
    "about": ["AboutScreen.tsx"],
}

# Tests (X.test.ts) and fakes (X.fake.ts) go beside X, or beside the file whose name is the
# longest leading part of theirs (bridge-share.test.ts beside bridge.ts). These are the tests that
# name what they check rather than a file.
SRC_TESTS = {
    "app-keys.test.ts": "",
    "busy-button.test.ts": "components",
    "caches.test.ts": "components",
    "description-edit-focus.test.ts": "release/panels",
    "descriptions-open.test.ts": "release/panels",
    "images-reads.test.ts": "release/panels",
    "images-tracker-hosts.test.ts": "release/panels",
    "jobs-follow.test.ts": "release/state",
    "playlists-empty-clip.test.ts": "release/panels",
    "playlists-saved.test.ts": "release/panels",
    "settings-focus.test.ts": "settings",
    "typed-inputs.test.ts": "release",
    "upload-confirm.test.ts": "release/state",
    "upload-hand-over.test.ts": "release/panels",
    "upload-retry-focus.test.ts": "release/panels",
    "words.test.ts": "words",
}

# Lowest first: a folder imports only from itself and the folders before it.
SRC_ORDER = ["util", "testkit", "bridge", "words", "release/state", "components", "release/panels", "release",
             "settings", "history", "accounts", "log", "about", ""]

# A test that checks words made across the screens reads them where they are made.
TEST_REACH = {
    "words/words.test.ts": ["components", "release/state"],
}

E2E_FOLDERS = {
    # The suites, the disc maker they run and the package files stay at the root.
    "": [".gitignore", "package.json", "package-lock.json", "make_discs.cpp"],
    # What every suite shares: the program's harness, the fakes, the media and release kits.
    "kit": ["harness.mjs", "fakes.mjs", "media.mjs", "page-calls.mjs", "qbittorrent.mjs", "release-kit.mjs"],
    # The walk of user actions: its model, world, actions, the fixed walks and the bench.
    "walk": ["walk.mjs", "walk-actions.mjs", "walk-model.mjs", "walk-world.mjs", "walk.e2e.mjs", "walk-bench.mjs"],
}
E2E_ORDER = ["kit", "walk", ""]
# Every browser suite stays at the root, so the build finds it by its name.
E2E_ROOT_PATTERN = re.compile(r"^[\w-]+\.e2e\.mjs$")

CODE_EXT = (".ts", ".tsx", ".mjs", ".js")
# Files whose relative imports (and new URL(..., import.meta.url)) are rewritten.
CODE_ROOTS = [SRC, "gui/frontend/scripts", "gui/frontend/vite.config.ts", E2E, "bench"]
# Files whose text paths to moved files are rewritten.
TEXT_ROOTS = ["gui/CMakeLists.txt", "CMakeLists.txt", "cmake", "scripts", "bench", "tools", "README.md",
              "gui/frontend/README.md", "gui/frontend/TESTIDS.md", "gui/frontend/scripts", SRC, E2E]
SKIP_DIRS = {"node_modules", "dist", ".git", "build"}


def walk_files(rel):
    path = os.path.join(ROOT, rel)
    if os.path.isfile(path):
        yield rel
        return
    for dirpath, dirs, files in os.walk(path):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS)
        for f in sorted(files):
            yield os.path.relpath(os.path.join(dirpath, f), ROOT)


def tracked(rel):
    """The files under rel that git keeps or would keep (new files not yet added count)."""
    out = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard", "--", rel],
                         cwd=ROOT, capture_output=True, text=True, check=True).stdout
    return {f for f in out.split("\n") if f and os.path.isfile(os.path.join(ROOT, f))}


# --- Reading import specifiers ---------------------------------------------------------------

def code_mask(text):
    """Per character: True where it is code (not a comment, not inside a string or template).
    Also returns the start offsets of string literals. Regular expression literals are told from
    division by the token before them."""
    n = len(text)
    code = [True] * n
    starts = set()
    i = 0
    prev = ""  # last significant character of code
    while i < n:
        c = text[i]
        if c == "/" and i + 1 < n and text[i + 1] == "/":
            j = text.find("\n", i)
            j = n if j < 0 else j
            for k in range(i, j):
                code[k] = False
            i = j
            continue
        if c == "/" and i + 1 < n and text[i + 1] == "*":
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            for k in range(i, j):
                code[k] = False
            i = j
            continue
        if c in "'\"`":
            starts.add(i)
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            for k in range(i + 1, min(j, n)):
                code[k] = False
            i = j + 1
            prev = c
            continue
        if c == "/" and (prev == "" or prev in "(,=:[!&|?{};+-*%<>~^"):
            # A regular expression literal.
            j = i + 1
            in_class = False
            while j < n and text[j] != "\n":
                if text[j] == "\\":
                    j += 2
                    continue
                if text[j] == "[":
                    in_class = True
                elif text[j] == "]":
                    in_class = False
                elif text[j] == "/" and not in_class:
                    break
                j += 1
            for k in range(i + 1, min(j, n)):
                code[k] = False
            i = j + 1
            prev = "/"
            continue
        if not c.isspace():
            prev = c
        i += 1
    return code, starts


SPECIFIER = re.compile(
    r"""(?P<kw>\bfrom\s*|\bimport\s*|\bimport\s*\(\s*|\bvi\s*\.\s*(?:mock|doMock|unmock|importActual|importMock)\s*\(\s*|\bnew\s+URL\s*\(\s*)"""
    r"""(?P<q>['"])(?P<spec>[^'"\n]+)(?P=q)(?P<tail>\s*,\s*import\.meta\.url)?""")


def specifiers(text):
    """(start, end, specifier, is_url) of each module specifier or file URL in the text."""
    code, starts = code_mask(text)
    found = []
    for m in SPECIFIER.finditer(text):
        if not code[m.start("kw")] or m.start("q") not in starts:
            continue
        is_url = m.group("kw").lstrip().startswith("new")
        if is_url and not m.group("tail"):
            continue
        found.append((m.start("spec"), m.end("spec"), m.group("spec"), is_url))
    return found


def resolve(importer, spec, files, is_url):
    """The repository path a relative specifier names, or None."""
    if not spec.startswith("."):
        return None
    base = os.path.normpath(os.path.join(os.path.dirname(importer), spec))
    if is_url:
        return base
    for cand in (base, base + ".ts", base + ".tsx", base + ".mjs", base + ".js", base + ".d.ts",
                 base + "/index.ts", base + "/index.tsx"):
        if cand in files:
            return cand
    return None


# --- The map ---------------------------------------------------------------------------------

def placed(tree, folders, tests, root_pattern=None):
    """Where each file of the tree belongs: {current path: path it belongs at}. Raises on a file
    the map does not know."""
    by_name = {}
    for folder, names in folders.items():
        for name in names:
            by_name[name] = os.path.join(tree, folder, name) if folder else os.path.join(tree, name)
    stems = {}
    for name, path in by_name.items():
        base = os.path.basename(name)
        stem = re.sub(r"(\.fake)?\.(d\.)?(tsx?|mjs|css|json)$", "", base)
        stems.setdefault(stem, os.path.dirname(path))
    known = set(by_name.values())
    plan = {}
    unknown = []
    for rel in sorted(tracked(tree)):
        if rel in known:
            plan[rel] = rel
            continue
        inner = os.path.relpath(rel, tree)
        name = os.path.basename(inner)
        if inner in by_name:
            plan[rel] = by_name[inner]
            continue
        if name in by_name and os.path.dirname(inner) == "":
            plan[rel] = by_name[name]
            continue
        m = re.match(r"^(.*)\.(test|fake)\.(tsx?|mjs)$", name)
        target = None
        if name in tests:
            target = os.path.join(tree, tests[name]) if tests[name] else tree
        elif m:
            parts = m.group(1).split("-")
            for k in range(len(parts), 0, -1):
                if "-".join(parts[:k]) in stems:
                    target = stems["-".join(parts[:k])]
                    break
        elif root_pattern and root_pattern.match(name):
            target = tree
        if target is None:
            # Already in a folder of its own choosing beneath a known one: leave it.
            if os.path.dirname(inner) and any(inner.startswith(f + "/") for f in folders if f):
                plan[rel] = rel
                continue
            unknown.append(rel)
            continue
        plan[rel] = os.path.join(target, name)
    if unknown:
        raise SystemExit("frontend-layout: no folder for " + ", ".join(unknown) +
                         " (add it to the map in tools/frontend-layout.py)")
    return plan


# --- apply -----------------------------------------------------------------------------------

def relative(importer, target, spec, is_url):
    r = os.path.relpath(target, os.path.dirname(importer))
    if not r.startswith("."):
        r = "./" + r
    if is_url:
        return r
    # Keep the specifier's style: with the file's extension or without it.
    for ext in (".tsx", ".ts", ".mjs", ".js"):
        if target.endswith(ext):
            return r if spec.endswith(ext) else r[: -len(ext)]
    return r


HERE = re.compile(r"const\s+here\s*=\s*dirname\(\s*fileURLToPath\(\s*import\.meta\.url\s*\)\s*\)")
HERE_JOIN = re.compile(r"join\(\s*here\s*,\s*((?:'[^'\n]*'\s*,\s*)*'[^'\n]*')\s*\)")


def mend_here_joins(old, new, text):
    """join(here, '..', 'src', ...) in a script that sets here to its own folder, pointed from the
    script's new folder at the same place."""
    if old == new or not HERE.search(text):
        return text

    def repl(m):
        parts = re.findall(r"'([^'\n]*)'", m.group(1))
        target = os.path.normpath(os.path.join(os.path.dirname(old), *parts))
        steps = os.path.relpath(target, os.path.dirname(new)).split(os.sep)
        return "join(here, " + ", ".join(f"'{p}'" for p in steps) + ")"

    return HERE_JOIN.sub(repl, text)


def apply():
    plan = {}
    plan.update(placed(SRC, SRC_FOLDERS, SRC_TESTS))
    plan.update(placed(E2E, E2E_FOLDERS, {}, E2E_ROOT_PATTERN))
    moves = {old: new for old, new in plan.items() if old != new}
    files = tracked(".")
    after = {p: moves.get(p, p) for p in files}
    # Old root names of moved files, to mend a specifier written against the old layout (a file
    # merged from a branch that still imports './bridge').
    by_old_name = {}
    for new in plan.values():
        tree = SRC if new.startswith(SRC + "/") else E2E
        by_old_name.setdefault(os.path.join(tree, os.path.basename(new)), new)

    code_files = [f for root in CODE_ROOTS for f in walk_files(root) if f in files and f.endswith(CODE_EXT)]
    rewrites = {}
    for f in code_files:
        text = open(os.path.join(ROOT, f), encoding="utf-8").read()
        out = []
        last = 0
        for start, end, spec, is_url in specifiers(text):
            target = resolve(f, spec, files, is_url)
            if target is None and not is_url and spec.startswith("."):
                # Written against the old layout, where every file sat at its tree's root.
                tree = SRC if f.startswith(SRC + "/") else E2E if f.startswith(E2E + "/") else None
                if tree:
                    guess = resolve(os.path.join(tree, "x"), "./" + os.path.basename(spec), set(by_old_name), False)
                    target = by_old_name.get(guess) if guess else None
            if target is None:
                continue
            if is_url and not os.path.exists(os.path.join(ROOT, target)):
                target = by_old_name.get(target, target)
            new_spec = relative(after[f], after.get(target, target), spec, is_url)
            if new_spec != spec:
                out.append(text[last:start] + new_spec)
                last = end
        text = "".join(out) + text[last:] if out else text
        mended = mend_here_joins(f, after[f], text)
        if mended != open(os.path.join(ROOT, f), encoding="utf-8").read():
            rewrites[f] = mended

    # Paths written in build files and documents: .../e2e/walk.mjs, src/bridge.ts, ...
    # A path to a file's old place at a root is stale once the file lives in a folder.
    text_rules = []
    for old, new in sorted(by_old_name.items()):
        if old == new or old in files and old not in moves:
            continue
        tree, short = (E2E, "e2e/") if old.startswith(E2E + "/") else (SRC, "src/")
        text_rules.append((re.compile(r"(?<![\w.-])" + re.escape(short + old[len(tree) + 1:]) + r"(?![\w.-])"),
                           short + new[len(tree) + 1:]))
    # This keeper and its test name old and new places on purpose.
    keepers = {"tools/frontend-layout.py", "tools/frontend_layout_test.py"}
    for f in sorted({f for root in TEXT_ROOTS for f in walk_files(root) if f in files}):
        if f in keepers or f.endswith((".json", ".png", ".svg", ".jpg")):
            continue
        text = rewrites.get(f)
        if text is None:
            try:
                text = open(os.path.join(ROOT, f), encoding="utf-8").read()
            except UnicodeDecodeError:
                continue
        new_text = text
        for rx, repl in text_rules:
            new_text = rx.sub(repl, new_text)
        if new_text != text:
            rewrites[f] = new_text

    for old, new in sorted(moves.items()):
        os.makedirs(os.path.dirname(os.path.join(ROOT, new)), exist_ok=True)
        # A new file not yet added is added first, so that it moves as the others do.
        subprocess.run(["git", "add", "--", old], cwd=ROOT, check=True)
        subprocess.run(["git", "mv", old, new], cwd=ROOT, check=True)
        print(f"moved {old} -> {new}")
        left = os.path.dirname(os.path.join(ROOT, old))
        if left not in (os.path.join(ROOT, SRC), os.path.join(ROOT, E2E)) and not os.listdir(left):
            os.rmdir(left)
    for f, text in sorted(rewrites.items()):
        path = os.path.join(ROOT, moves.get(f, f))
        with open(path, "w", encoding="utf-8") as fh:
            fh.write(text)
        subprocess.run(["git", "add", moves.get(f, f)], cwd=ROOT, check=True)
        print(f"rewrote {moves.get(f, f)}")
    if not moves and not rewrites:
        print("frontend-layout: every file is in place")


# --- check -----------------------------------------------------------------------------------

def folder_of(path, tree, order):
    inner = os.path.dirname(os.path.relpath(path, tree))
    best = None
    for f in order:
        if f == "" and inner == "" or f and (inner == f or inner.startswith(f + "/")):
            if best is None or len(f) > len(best):
                best = f
    return best


def find_circles(graph):
    """Every group of files that import each other round (strongly connected, more than one file,
    or a file importing itself), each sorted."""
    index, low, on, stack, groups = {}, {}, set(), [], []
    counter = [0]
    sys.setrecursionlimit(10000)

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in graph.get(v, []):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1 or v in graph.get(v, []):
                groups.append(sorted(group))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return groups


def check():
    files = tracked("gui")
    problems = []
    graph = {}
    code_files = sorted(f for f in files if f.endswith(CODE_EXT) and "/node_modules/" not in f)
    for f in code_files:
        text = open(os.path.join(ROOT, f), encoding="utf-8").read()
        edges = []
        for _, _, spec, is_url in specifiers(text):
            if is_url or not spec.startswith("."):
                continue
            target = resolve(f, spec, files, False)
            if target is None:
                problems.append(f"{f}: imports {spec}, which is no file")
                continue
            edges.append(target)
        graph[f] = edges

    for tree, order in ((SRC, SRC_ORDER), (E2E, E2E_ORDER)):
        rank = {name: i for i, name in enumerate(order)}
        for f in sorted(graph):
            if not f.startswith(tree + "/"):
                continue
            mine = folder_of(f, tree, order)
            if mine is None:
                problems.append(f"{f}: in no folder of the order ({', '.join(o or '(root)' for o in order)})")
                continue
            if mine == "" and tree == SRC and not re.search(r"\.test\.tsx?$", f) and \
                    os.path.basename(f) not in SRC_FOLDERS[""]:
                problems.append(f"{f}: only the entry files and their tests live at the root")
            reach = TEST_REACH.get(os.path.relpath(f, tree), [])
            for t in graph[f]:
                if not t.startswith(tree + "/"):
                    continue
                theirs = folder_of(t, tree, order)
                if theirs is None or theirs in reach:
                    continue
                if rank[theirs] > rank[mine]:
                    problems.append(f"{f} ({mine or 'root'}) imports {t} ({theirs or 'root'}), a folder above it")

    for g in find_circles(graph):
        problems.append("import circle: " + " <-> ".join(g))

    for p in problems:
        print(p)
    if problems:
        print(f"frontend-layout: {len(problems)} problem(s)")
        return 1
    print(f"frontend-layout: {len(graph)} files, no circle, no import up")
    return 0


if __name__ == "__main__":
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    if mode == "apply":
        apply()
    elif mode == "check":
        sys.exit(check())
    else:
        print(__doc__)
        sys.exit(2)
