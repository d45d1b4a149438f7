// The one Node module the unit tests use, to check our PNG streams against a real inflater.
declare module 'node:zlib' {
  export function inflateSync(data: Uint8Array): Uint8Array;
}
