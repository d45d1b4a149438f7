// The unit tests read the program's settings field list to check the labels against it.
declare module 'node:fs' {
  export function readFileSync(path: URL | string, encoding: 'utf8'): string;
}
