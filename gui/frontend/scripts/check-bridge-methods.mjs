// Compares the front end's BridgeMethods (src/bridge/bridge-methods.ts) with the program's method
// table: the same names, and for each the number of arguments the program reads.
//
//   node check-bridge-methods.mjs <program that prints the bound methods>
//
// The names and argument counts come from the program itself: its method table decodes argument i
// into parameter i of the bound method, so the count is the method's number of parameters.
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

const here = dirname(fileURLToPath(import.meta.url));
const MAP_FILE = join(here, '..', 'src', 'bridge', 'bridge-methods.ts');
const MAP_NAME = 'BridgeMethods';

/** name → { min, max } argument counts of the front end's map, read by the type checker. */
export function frontEndMethods(file = MAP_FILE) {
  const program = ts.createProgram([file], { strict: true, noEmit: true, skipLibCheck: true, types: [] });
  const checker = program.getTypeChecker();
  const source = program.getSourceFile(file);
  const decl = source?.statements.find((s) => ts.isInterfaceDeclaration(s) && s.name.text === MAP_NAME);
  if (!decl) throw new Error(`${file} declares no interface ${MAP_NAME}`);
  const out = new Map();
  for (const prop of checker.getTypeAtLocation(decl).getProperties()) {
    const type = checker.getTypeOfSymbolAtLocation(prop, decl);
    const args = type.getProperty('args');
    const argsType = args && checker.getTypeOfSymbolAtLocation(args, decl);
    if (!argsType || !checker.isTupleType(argsType)) throw new Error(`${MAP_NAME}.${prop.name}: args is not a tuple`);
    const tuple = argsType.target;
    if (tuple.hasRestElement) throw new Error(`${MAP_NAME}.${prop.name}: args has a rest element`);
    out.set(prop.name, { min: tuple.minLength, max: tuple.fixedLength });
  }
  return out;
}

/**
 * name → argument count of the program's bindings, from the lister's output: one line per bound
 * method, its name, a tab and the number of arguments its method decodes.
 */
export function programMethods(text) {
  const out = new Map();
  for (const line of text.split('\n')) {
    const trimmed = line.trim();
    if (!trimmed) continue;
    const m = /^(\w+)\t(\d+)$/.exec(trimmed);
    if (!m) throw new Error(`unreadable line from the method lister: ${JSON.stringify(trimmed)}`);
    if (out.has(m[1])) throw new Error(`${m[1]} is bound twice`);
    out.set(m[1], Number(m[2]));
  }
  return out;
}

/** The differences between the program and the front end, as lines of text; none when they agree. */
export function compare(names, counts, front) {
  const problems = [];
  const bound = new Set(names);
  for (const name of names) {
    if (!front.has(name)) problems.push(`${name}: bound by the program, missing from ${MAP_NAME}`);
  }
  for (const [name, { max }] of front) {
    if (!bound.has(name)) {
      problems.push(`${name}: in ${MAP_NAME}, but the program binds no such method`);
      continue;
    }
    const n = counts.get(name);
    if (n !== undefined && n !== max) problems.push(`${name}: the program reads ${n} argument(s), ${MAP_NAME} lists ${max}`);
  }
  return problems.sort();
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [lister] = process.argv.slice(2);
  if (!lister) {
    console.error('usage: node check-bridge-methods.mjs <bound-method lister>');
    process.exit(2);
  }
  const counts = programMethods(execFileSync(lister, [], { encoding: 'utf8' }));
  const names = [...counts.keys()];
  const front = frontEndMethods();
  const problems = compare(names, counts, front);
  if (problems.length > 0) {
    console.error(`${MAP_NAME} and the program's method table disagree:\n  ${problems.join('\n  ')}`);
    console.log(`0 passed, ${problems.length} failed`);
    process.exit(1);
  }
  console.log(`${names.length} bound methods agree with ${MAP_NAME} in name and argument count`);
  console.log(`${names.length} passed, 0 failed`);
}
