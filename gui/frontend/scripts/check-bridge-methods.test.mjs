import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { compare, frontEndMethods, programArgumentCounts } from './check-bridge-methods.mjs';

const dirs = [];
function folder(files) {
  const dir = mkdtempSync(join(tmpdir(), 'bridge-methods-'));
  dirs.push(dir);
  for (const [name, text] of Object.entries(files)) writeFileSync(join(dir, name), text);
  return dir;
}
afterEach(() => {
  for (const d of dirs.splice(0)) rmSync(d, { recursive: true, force: true });
});

// Binding code in the shapes the program uses: plain arguments, a decoding struct with a base,
// and a lambda that decodes for several methods.
const BIND_H = `
struct releaseArgs {
  std::string path;
  Status decode(const json::Value& args) {
    POMEX_RETURN_IF_ERROR(arg(args, 0, path));
    return arg(args, 2, names);
  }
};
struct runArgs : releaseArgs {
  bool debug = false;
  Status decode(const json::Value& args) {
    POMEX_RETURN_IF_ERROR(releaseArgs::decode(args));
    return arg(args, 4, debug);
  }
};
`;
const BIND_CPP = `
void App::bindThings(MethodTable& t) {
  auto lookup = [](const json::Value& args, std::string& a, std::string& b) -> Status {
    POMEX_RETURN_IF_ERROR(bind::arg(args, 0, a));
    return bind::arg(args, 1, b);
  };
  t.add("None", [](App& a, const json::Value&, json::Value& r) { return answer(a.None(), r); });
  t.add("Two", [](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string x; // "arg(args, 9, x)" in a comment or text does not count
    POMEX_RETURN_IF_ERROR(arg(args, 1, x));
    return answer(a.Two(x, "(}"), r);
  });
  t.add("Release", [](App& a, const json::Value& args, json::Value& r) -> Status {
    releaseArgs ra;
    POMEX_RETURN_IF_ERROR(ra.decode(args));
    return answer(a.Release(ra.path), r);
  });
  t.add("Run", [](App& a, const json::Value& args, json::Value& r) -> Status {
    runArgs ta;
    POMEX_RETURN_IF_ERROR(ta.decode(args));
    POMEX_RETURN_IF_ERROR(arg(args, 5, extra));
    return answer(a.Run(ta), r);
  });
  t.add("Lookup", [lookup](App& a, const json::Value& args, json::Value& r) -> Status {
    std::string x, y;
    POMEX_RETURN_IF_ERROR(lookup(args, x, y));
    return answer(a.Lookup(x, y), r);
  });
}
`;

describe('programArgumentCounts', () => {
  it('counts the arguments read directly and through helpers', () => {
    const dir = folder({ 'bind_internal.h': BIND_H, 'bind.cpp': BIND_CPP, 'bind_test.cpp': 't.add("Test", x);' });
    expect(Object.fromEntries(programArgumentCounts(dir))).toEqual({ None: 0, Two: 2, Release: 3, Run: 6, Lookup: 2 });
  });

  it('refuses bindings that read their arguments in another way', () => {
    const dir = folder({
      'bind.cpp': `void f(MethodTable& t) {
  t.add("Peek", [](App& a, const json::Value& args, json::Value& r) { return answer(a.Peek(args[0]), r); });
}`,
    });
    expect(() => programArgumentCounts(dir)).toThrow(/Peek: reads its arguments in a way this check cannot count/);
  });

  it('refuses a name bound twice', () => {
    const dir = folder({ 'a.cpp': 'void f(MethodTable& t) { t.add("X", g); }', 'b.cpp': 'void h(MethodTable& t) { t.add("X", g); }' });
    expect(() => programArgumentCounts(dir)).toThrow(/X is bound twice/);
  });
});

describe('frontEndMethods', () => {
  it('reads each method\'s argument counts, spreads and optional elements included', () => {
    const dir = folder({
      'map.ts': `type Release = [path: string, overrides: null];
type Method<A extends unknown[], R> = { args: A; result: R };
export interface BridgeMethods {
  None: Method<[], string>;
  Spread: Method<[...release: Release, n: number], null>;
  Optional: { args: [a: string, b?: string]; result: null };
}
`,
    });
    expect(Object.fromEntries(frontEndMethods(join(dir, 'map.ts')))).toEqual({
      None: { min: 0, max: 0 },
      Spread: { min: 3, max: 3 },
      Optional: { min: 1, max: 2 },
    });
  });

  it('refuses arguments that are not a fixed tuple', () => {
    const dir = folder({ 'map.ts': 'export interface BridgeMethods { Any: { args: string[]; result: null } }\n' });
    expect(() => frontEndMethods(join(dir, 'map.ts'))).toThrow(/BridgeMethods.Any: args is not a tuple/);
  });
});

describe('compare', () => {
  const counts = new Map([
    ['GetConfig', 0],
    ['SaveConfig', 1],
  ]);
  it('agrees when names and counts match', () => {
    const front = new Map([
      ['GetConfig', { min: 0, max: 0 }],
      ['SaveConfig', { min: 1, max: 1 }],
    ]);
    expect(compare(['GetConfig', 'SaveConfig'], counts, front)).toEqual([]);
  });

  it('reports renamed, removed and miscounted methods', () => {
    const front = new Map([
      ['GetConfigs', { min: 0, max: 0 }],
      ['SaveConfig', { min: 2, max: 2 }],
    ]);
    expect(compare(['GetConfig', 'SaveConfig'], counts, front)).toEqual([
      'GetConfig: bound by the program, missing from BridgeMethods',
      'GetConfigs: in BridgeMethods, but the program binds no such method',
      'SaveConfig: the program reads 1 argument(s), BridgeMethods lists 2',
    ]);
  });

  it('reports a binding the program does not make, and one not found in the sources', () => {
    const front = new Map([['GetConfig', { min: 0, max: 0 }]]);
    expect(compare(['GetConfig', 'Extra'], new Map([['GetConfig', 0], ['Gone', 1]]), front)).toEqual([
      'Extra: bound by the program, but its binding was not found in the sources',
      'Extra: bound by the program, missing from BridgeMethods',
      'Gone: found in the binding sources, but the program does not bind it',
    ]);
  });
});
