import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { compare, frontEndMethods, programMethods } from './check-bridge-methods.mjs';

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

describe('programMethods', () => {
  it('reads each bound name with its argument count', () => {
    expect(Object.fromEntries(programMethods('None\t0\nTwo\t2\n\nRun\t6\n'))).toEqual({ None: 0, Two: 2, Run: 6 });
  });

  it('refuses lines it cannot read and a name bound twice', () => {
    expect(() => programMethods('Peek\t?\n')).toThrow(/unreadable line from the method lister/);
    expect(() => programMethods('Peek\n')).toThrow(/unreadable line/);
    expect(() => programMethods('X\t1\nX\t1\n')).toThrow(/X is bound twice/);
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

  it('reports a binding missing from the front end', () => {
    const front = new Map([['GetConfig', { min: 0, max: 0 }]]);
    expect(compare(['GetConfig', 'Extra'], new Map([['GetConfig', 0], ['Extra', 1]]), front)).toEqual([
      'Extra: bound by the program, missing from BridgeMethods',
    ]);
  });
});
