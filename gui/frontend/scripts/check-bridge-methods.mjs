// Compares the front end's BridgeMethods (src/bridge-methods.ts) with the program's method
// table: the same names, and for each the number of arguments the program reads.
//
//   node check-bridge-methods.mjs <program that prints the bound names> <folder of the bind sources>
//
// The names come from the program itself (App::BoundMethodNames). The argument counts are read
// from the binding code, where every argument is decoded as `arg(args, <index>, ...)`, directly
// or through a helper of the same folder (a struct's decode, a lambda taking the arguments);
// a binding that reads its arguments any other way fails the check rather than pass unread.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

const here = dirname(fileURLToPath(import.meta.url));
const MAP_FILE = join(here, '..', 'src', 'bridge-methods.ts');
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
 * C++ text with its comments removed and, when `strings` is false, the contents of its string
 * and character literals too, so that neither is read as code.
 */
function codeOnly(text, strings = true) {
  let out = '';
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '/' && text[i + 1] === '/') {
      const end = text.indexOf('\n', i);
      i = end < 0 ? text.length : end - 1;
    } else if (c === '/' && text[i + 1] === '*') {
      const end = text.indexOf('*/', i + 2);
      i = end < 0 ? text.length : end + 1;
      out += ' ';
    } else if (c === '"' || c === "'") {
      let j = i + 1;
      for (; j < text.length && text[j] !== c; j++) if (text[j] === '\\') j++;
      out += strings ? text.slice(i, j + 1) : c + c;
      i = j;
    } else {
      out += c;
    }
  }
  return out;
}

/** The text from an opening bracket at `open` to its matching close, strings and comments skipped. */
function balanced(text, open) {
  const pairs = { '(': ')', '{': '}', '[': ']' };
  const stack = [];
  for (let i = open; i < text.length; i++) {
    const c = text[i];
    if (c === '"' || c === "'") {
      for (i++; i < text.length && text[i] !== c; i++) if (text[i] === '\\') i++;
    } else if (c === '/' && text[i + 1] === '/') {
      i = text.indexOf('\n', i);
      if (i < 0) break;
    } else if (c === '/' && text[i + 1] === '*') {
      i = text.indexOf('*/', i + 2) + 1;
    } else if (pairs[c]) {
      stack.push(pairs[c]);
    } else if (c === stack[stack.length - 1]) {
      stack.pop();
      if (stack.length === 0) return text.slice(open, i + 1);
    }
  }
  throw new Error(`unbalanced brackets from offset ${open}`);
}

/** name → argument count of the program's bindings, read from the C++ sources of `dir`. */
export function programArgumentCounts(dir) {
  const files = readdirSync(dir).filter((f) => /\.(cpp|h)$/.test(f) && !/_test\.cpp$|_for_test\.h$/.test(f));
  const texts = files.map((f) => codeOnly(readFileSync(join(dir, f), 'utf8')));

  // Helpers that decode arguments: structs with decode(const json::Value& args) and lambdas
  // taking the arguments first. Each: its body and the helper it builds on, if any.
  const helpers = new Map();
  for (const text of texts) {
    for (const m of text.matchAll(/struct\s+(\w+)\s*(?::\s*(\w+)\s*)?\{/g)) {
      const body = balanced(text, m.index + m[0].length - 1);
      if (/decode\(const json::Value& args\)/.test(body)) helpers.set(m[1], { body, base: m[2] });
    }
    for (const m of text.matchAll(/auto\s+(\w+)\s*=\s*\[[^\]]*\]\s*\(const json::Value& args\b/g)) {
      const open = text.indexOf('{', m.index + m[0].length);
      helpers.set(m[1], { body: balanced(text, open) });
    }
  }
  const counting = new Set();
  const count = (what, text, base) => {
    const body = codeOnly(text, false);
    let n = 0;
    for (const m of body.matchAll(/\barg\(args,\s*(\d+)\s*,/g)) n = Math.max(n, Number(m[1]) + 1);
    const used = [...helpers.keys()].filter((h) => h !== what && new RegExp(`\\b${h}\\b`).test(body));
    if (base) used.push(base);
    for (const h of used) n = Math.max(n, helperCount(h));
    // Every use of the arguments must be one of the forms counted above.
    const known = body
      .replace(/\barg\(args,\s*\d+\s*,/g, '')
      .replace(/const json::Value& args\b/g, '')
      .replace(/(\.|::)decode\(args\)/g, '')
      .replace(new RegExp(`\\b(${[...helpers.keys()].join('|') || '(?!)'})\\(args\\b`, 'g'), '');
    if (/\bargs\b/.test(known)) throw new Error(`${what}: reads its arguments in a way this check cannot count`);
    return n;
  };
  const helperCount = (name) => {
    const h = helpers.get(name);
    if (!h) throw new Error(`unknown argument helper ${name}`);
    if (h.count === undefined) {
      if (counting.has(name)) throw new Error(`argument helper ${name} builds on itself`);
      counting.add(name);
      h.count = count(name, h.body, h.base);
    }
    return h.count;
  };

  const out = new Map();
  for (const text of texts) {
    for (const m of text.matchAll(/\bt\.add\(\s*"(\w+)"/g)) {
      const name = m[1];
      if (out.has(name)) throw new Error(`${name} is bound twice`);
      out.set(name, count(name, balanced(text, m.index + m[0].indexOf('('))));
    }
  }
  return out;
}

/** The names the program binds, one per line of the lister's output. */
export function programNames(lister) {
  return execFileSync(lister, [], { encoding: 'utf8' })
    .split('\n')
    .map((l) => l.trim())
    .filter(Boolean);
}

/** The differences between the program and the front end, as lines of text; none when they agree. */
export function compare(names, counts, front) {
  const problems = [];
  const bound = new Set(names);
  for (const name of names) {
    if (!front.has(name)) problems.push(`${name}: bound by the program, missing from ${MAP_NAME}`);
    if (!counts.has(name)) problems.push(`${name}: bound by the program, but its binding was not found in the sources`);
  }
  for (const name of counts.keys()) {
    if (!bound.has(name)) problems.push(`${name}: found in the binding sources, but the program does not bind it`);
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
  const [lister, bindDir] = process.argv.slice(2);
  if (!lister || !bindDir) {
    console.error('usage: node check-bridge-methods.mjs <bound-method lister> <folder of the bind sources>');
    process.exit(2);
  }
  const names = programNames(lister);
  const counts = programArgumentCounts(bindDir);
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
