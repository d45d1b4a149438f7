#!/usr/bin/env python3
"""The front-end layout keeper's import reader and circle finder on small sources (ctest
frontend_layout_reader)."""
import importlib.util
import os
import unittest

_spec = importlib.util.spec_from_file_location(
    "frontend_layout", os.path.join(os.path.dirname(os.path.abspath(__file__)), "frontend-layout.py"))
layout = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(layout)


def specs(text):
    return [(s, url) for _, _, s, url in layout.specifiers(text)]


class ReaderTest(unittest.TestCase):
    def test_specifiers(self):
        cases = [
            ("import { a } from './a';", [("./a", False)]),
            ("import type { A } from './a';", [("./a", False)]),
            ("export type { A } from \"./a\";", [("./a", False)]),
            ("export * from './a';", [("./a", False)]),
            ("import './styles.css';", [("./styles.css", False)]),
            ("import {\n  a,\n  b,\n} from '../x/a';", [("../x/a", False)]),
            ("const m = await import('./lazy');", [("./lazy", False)]),
            ("type T = typeof import('./t');", [("./t", False)]),
            ("vi.mock('./bridge', () => ({}));", [("./bridge", False)]),
            ("await vi.importActual('./bridge');", [("./bridge", False)]),
            ("readFileSync(new URL('../data.json', import.meta.url));", [("../data.json", True)]),
            # Not imports: comments, words in strings and templates, a URL without import.meta.
            ("// import { a } from './a';", []),
            ("/* export * from './a'; */", []),
            ("const s = \"taken from './a' later\";", []),
            ("const s = `import('./a')`;", []),
            ("new URL('./a', base);", []),
            # A regular expression with quotes and slashes does not hide the import after it.
            ("const re = /['\"]\\/\\//g;\nimport { a } from './a';", [("./a", False)]),
            ("const half = x / 2; import { a } from './a';", [("./a", False)]),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                self.assertEqual(specs(text), want)

    def test_circles(self):
        cases = [
            ({"a": ["b"], "b": []}, []),
            ({"a": ["b"], "b": ["a"]}, [["a", "b"]]),
            ({"a": ["a"]}, [["a"]]),
            ({"a": ["b"], "b": ["c"], "c": ["a"], "d": ["a"]}, [["a", "b", "c"]]),
            ({"a": ["b"], "b": ["a"], "c": ["d"], "d": ["c"]}, [["a", "b"], ["c", "d"]]),
        ]
        for graph, want in cases:
            with self.subTest(graph=graph):
                self.assertEqual(sorted(layout.find_circles(graph)), want)

    def test_relative_keeps_the_specifier_style(self):
        cases = [
            ("gui/frontend/src/release/panels/P.tsx", "gui/frontend/src/bridge/bridge.ts", "./bridge", "../../bridge/bridge"),
            ("gui/e2e/walk/walk.mjs", "gui/e2e/kit/harness.mjs", "./harness.mjs", "../kit/harness.mjs"),
            ("gui/e2e/a.e2e.mjs", "gui/e2e/kit/fakes.mjs", "./fakes.mjs", "./kit/fakes.mjs"),
            ("gui/frontend/src/words/x.test.ts", "gui/frontend/index.html", "../index.html", "../../index.html"),
        ]
        for importer, target, spec, want in cases:
            with self.subTest(importer=importer, target=target):
                self.assertEqual(layout.relative(importer, target, spec, spec.endswith(".html")), want)

    def test_joins_from_the_scripts_own_folder_follow_it(self):
        here = "const here = dirname(fileURLToPath(import.meta.url));\n"
        cases = [
            (here + "readFileSync(join(here, '..', '..', 'src', 'a.cpp'));", "gui/e2e/k.mjs", "gui/e2e/kit/k.mjs",
             here + "readFileSync(join(here, '..', '..', '..', 'src', 'a.cpp'));"),
            # Not moved, or no here of its own folder: left alone.
            (here + "join(here, '..', 'x')", "gui/e2e/k.mjs", "gui/e2e/k.mjs", here + "join(here, '..', 'x')"),
            ("join(here, '..', 'x')", "gui/e2e/k.mjs", "gui/e2e/kit/k.mjs", "join(here, '..', 'x')"),
        ]
        for text, old, new, want in cases:
            with self.subTest(text=text, new=new):
                self.assertEqual(layout.mend_here_joins(old, new, text), want)


if __name__ == "__main__":
    unittest.main()
