// Error texts as the user reads them. The program's errors are chains: each layer puts what it
// knows in front ("gui: core: trackers: AITHER: trackers: AITHER upload failed: unit3d: request:
// connection refused"). A screen shows the plain part once and keeps the chain for a "details"
// toggle, so the same chain is not printed in every place that reports the failure.

export interface PlainError {
  /** What failed and why, in words: "AITHER upload failed: the site could not be reached". */
  headline: string;
  /** The technical chain with repeated layers taken out; "" when it says no more than the headline. */
  details: string;
}

// A layer's tag: one word, no spaces ("core", "trackers", "AITHER", "unit3d", "http").
const TAG = /^[A-Za-z][A-Za-z0-9_.-]*$/;
// The request a transport error names ('Get "https://…?name=…"', a bare address, "dial tcp
// 127.0.0.1:9", "connect"): the address with its whole query is for the details, not the headline.
const TRANSPORT = /^((get|post|put|patch|delete|head|options) "[^"]*"|[a-z][a-z0-9+.-]*:\/\/\S*|(dial|read|write) (tcp|udp)\S*( \S+)?|connect)$/i;
// A tracker id among the tags ("AITHER", "BLU"): the site a bare cause is about.
const SITE_TAG = /^[A-Z][A-Z0-9]{1,9}$/;
// A refused key or login: the site answered 401 or 403.
const REFUSED = /\b(?:status(?:[ _]?code)?[ =:]*|http[ /]?(?:\d(?:\.\d)? )?)(401|403)\b|\b(401|403) (?:unauthorized|forbidden)\b/i;

// Root causes said in words; the technical text stays in the details.
// Only a part that is nothing but the cause is replaced; "BLU search failed (status=503)" stays.
const CAUSES: Array<[RegExp, (m: RegExpExecArray) => string]> = [
  [/^(dial tcp \S+ )?connection refused$/i, () => 'the site could not be reached (connection refused)'],
  [/^(context deadline exceeded|(operation |request )?timed? ?out)$/i, () => 'the site did not answer in time'],
  [/^(?:(?:operation|request|connect) )?timed out after (\S+)$/i, (m) => `the site did not answer within ${m[1]}`],
  [/^(could not resolve host|no such host)\b/i, () => 'the site’s name could not be found'],
  [/^(unexpected |http )?status[ =:]*(\d{3})\b/i, (m) => `the site answered ${m[2]}`],
  [/^context canceled$/i, () => 'canceled'],
];

function segments(message: string): string[] {
  return message
    .trim()
    .split(/:\s+/)
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

/** The chain with each layer tag kept once and consecutive repeats dropped. */
export function dedupeChain(message: string): string {
  const seenTags = new Set<string>();
  const out: string[] = [];
  for (const s of segments(message)) {
    const key = s.toLowerCase();
    if (TAG.test(s)) {
      if (seenTags.has(key)) continue;
      seenTags.add(key);
    }
    if (out.length > 0 && out[out.length - 1].toLowerCase() === key) continue;
    out.push(s);
  }
  return out.join(': ');
}

function isTag(s: string): boolean {
  return TAG.test(s) || TRANSPORT.test(s);
}

const REFUSED_WORDS = 'the site refused the API key or the login; check that it is right and has not expired';

/** The likely cause of a 401 or 403 in words, or "" when the text names neither. */
export function refusedHint(text: string): string {
  return REFUSED.test(text) ? REFUSED_WORDS : '';
}

function plainCause(cause: string): string {
  for (const [re, say] of CAUSES) {
    const m = re.exec(cause);
    if (m) return say(m);
  }
  return cause;
}

/**
 * A redacted path ("[local path]") as words: the user knows which release is open, and the
 * placeholder reads like a fault of the program.
 */
export function plainPaths(text: string): string {
  return text
    .replace(/\b(for|of|in|at|on|to|from) \[local path\]/gi, '$1 this release')
    .replace(/\bpath \[local path\] not found\b/gi, 'a file or folder was not found')
    .replace(/\bpath \[local path\]/gi, 'a path')
    .replace(/\[local path\]/gi, 'a local path');
}

/**
 * Splits an error into its plain headline and its technical chain: the headline is the first
 * part written as words (not a layer tag) and the root cause at the end, said plainly.
 */
export function collapseErrorChain(message: string | null | undefined): PlainError {
  const text = (message ?? '').trim();
  if (!text) return { headline: '', details: '' };
  const parts = segments(text);
  // The last part is the cause even when it is one word ("config: x").
  const words = parts.filter((s, i) => !isTag(s) || i === parts.length - 1);
  const chain = dedupeChain(text);
  if (words.length === 0) return { headline: plainPaths(plainCause(chain)), details: chain === plainCause(chain) ? '' : chain };
  const first = words[0];
  const last = words[words.length - 1];
  let cause = plainCause(last);
  const hint = refusedHint(text);
  if (hint) cause = /^the site answered (\d{3})$/.test(cause) ? `${hint} (${cause.slice(-3)})` : `${cause}: ${hint}`;
  // A bare cause says which site it is about when the chain names one ("AITHER: the site …").
  const site = words.length === 1 && cause !== last ? parts.slice(0, -1).filter((s) => SITE_TAG.test(s)).pop() : undefined;
  let headline = plainPaths(words.length === 1 ? (site ? `${site}: ${cause}` : cause) : `${first}: ${cause}`);
  headline = headline.charAt(0).toUpperCase() + headline.slice(1);
  return { headline, details: chain.toLowerCase() === headline.toLowerCase() ? '' : chain };
}

/** The last part of a chain, the cause itself ("connection refused"). */
export function rootCause(message: string): string {
  const parts = segments(message);
  return parts.length > 0 ? parts[parts.length - 1] : '';
}
