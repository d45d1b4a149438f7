import { settingText } from './settings-labels';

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
// An HTTP status as the program's layers write it: "status=401", "status 404", "http 401",
// "HTTP status 503", "status code: 403", "401 Unauthorized".
const STATUS = /\b(?:status(?:[ _]?code)?[ =:]*|http[ /]?(?:\d(?:\.\d)? )?)(\d{3})\b|\b(\d{3}) (?:unauthorized|forbidden|not found)\b/i;
// The status a part carries after its words: "AITHER upload failed status=401 url=…", "BLU
// search failed (status=503)". The words stay in the headline, the status is said as the cause.
const STATUS_TAIL = /^(.*?\S)\s*\(?\b(?:(?:http )?status(?:[ _]?code)?[ =:]*|http )\d{3}\b.*$/i;

// The site's own words after the status a refusal carries: "… status=422: Validation failed.;
// name: The name has already been taken.", "… HTTP 422 url=…: Duplicate torrent.".
const SITE_SAID = /\b(?:status(?:[ _]?code)?[ =:]*|http[ /]?)\d{3}\b(?: url=\S+)?:\s+(.+)$/i;
// Words that only name the status say nothing more than its number.
const STATUS_PHRASE = /^(?:ok|not found|bad request|forbidden|unauthori[sz]ed|internal server error|bad gateway|service unavailable|gateway time-?out|too many requests|unprocessable (?:entity|content)|conflict)\.?$/i;
// A reason longer than this is cut in the headline; the details keep it whole.
const SITE_SAID_MAX = 300;

/** The reasons a site gave for its refusal, in its words; "" when the text carries none. */
export function siteReason(text: string | null | undefined): string {
  const said = SITE_SAID.exec((text ?? '').trim())?.[1]?.trim() ?? '';
  if (!said || STATUS_PHRASE.test(said)) return '';
  return said.length > SITE_SAID_MAX ? `${said.slice(0, SITE_SAID_MAX).trimEnd()}…` : said;
}

/** What kind of failure a chain ends in, as far as its words tell. */
export type FailureKind = 'canceled' | 'unresolved' | 'unreachable' | 'timeout' | 'refused' | 'not_found' | 'status' | 'missing_key' | 'other';

export interface Failure {
  kind: FailureKind;
  /** The HTTP status the answer carried; 0 when the text names none. */
  status: number;
  /** The address that was dialled or looked up ("127.0.0.1:9", "api.example.org"); "" when none is named. */
  address: string;
  /** The transport's words for an unreachable peer ("connection refused"), or the time a peer had ("40s"). */
  detail: string;
}

// A login turned away without a status: the peer's own words for it.
const LOGIN_REFUSED = /\b(login response was not successful|login (?:failed|refused|rejected)|bad credentials|invalid credentials|wrong (?:user ?name or )?password|unauthenticated|unauthori[sz]ed)\b/i;
const MISSING_KEY = /\b(api[ _]?key (?:is )?(?:missing|required|not set|empty)|(?:missing|no) (?:the )?api[ _]?key)\b/i;
// A write the file system refused, as the program words it: what is full or read-only, the file
// and the system's own words. It is said whole, never cut at its colons.
const WRITE_REFUSED = /\b(the disk is full|pomex cannot write to its data root): (.+)$/s;
const UNREACHABLE = /\b(connection refused|connection reset(?: by peer)?|network is unreachable|no route to host|host is unreachable)\b/i;

/** Reads the kind of failure out of an error text, wherever in the chain the transport put it. */
export function failureOf(text: string | null | undefined): Failure {
  const t = (text ?? '').trim();
  const out = (kind: FailureKind, more: Partial<Failure> = {}): Failure => ({ kind, status: 0, address: '', detail: '', ...more });
  if (/\bcontext canceled$/i.test(t)) return out('canceled');
  const lookup = /\bdial tcp: lookup ([^\s:]+)|\b(?:could not resolve host|no such host)\b(?::\s*([^\s:]+))?/i.exec(t);
  if (lookup) return out('unresolved', { address: lookup[1] ?? lookup[2] ?? '' });
  const down = UNREACHABLE.exec(t);
  if (down) return out('unreachable', { address: /\bdial tcp ([^\s:]+:\d+)/i.exec(t)?.[1] ?? '', detail: down[1].toLowerCase() });
  const within = /\btimed out after (\S+?)\.?$/i.exec(t);
  if (within) return out('timeout', { detail: within[1] });
  if (/\b(context deadline exceeded|timed? ?out)\b/i.test(t)) return out('timeout');
  const st = STATUS.exec(t);
  const status = st ? Number(st[1] ?? st[2]) : 0;
  if (status === 401 || status === 403 || LOGIN_REFUSED.test(t)) return out('refused', { status: status === 401 || status === 403 ? status : 0 });
  if (MISSING_KEY.test(t)) return out('missing_key');
  if (status === 404) return out('not_found', { status });
  if (status >= 400) return out('status', { status });
  return out('other');
}

/** Who a failure is about: a tracker ("the site"), a torrent client, or a service by its name. */
export interface Subject {
  /** "the site", "the torrent client", "IMDb", a client as the settings name it ("qbittorrent"). */
  name: string;
  /** A torrent client: its login is a Web UI user and password, not an API key. */
  client: boolean;
}

// The services the program looks releases up at, by the tag their errors carry.
const SERVICES: Record<string, string> = {
  imdb: 'IMDb',
  tmdb: 'TMDB',
  tvdb: 'TVDB',
  tvmaze: 'TVmaze',
  anilist: 'AniList',
};
const SERVICE_NAMES = new Set(Object.values(SERVICES));
const CLIENT_NAME = 'the torrent client';
// A torrent client's chain: its own layer names or an address of its Web API's controllers.
const CLIENT_CHAIN = /\bqbit\b|\bqbittorrent\b|^clients:|\/api\/v2\/(?:auth|app|torrents|sync|transfer)\//i;

/** The service a chain is about, by its layer tags; a tracker's site when it names none. */
export function subjectOf(message: string): Subject {
  if (CLIENT_CHAIN.test(message)) {
    // "clients: qb qbit login: …" names the client as the settings spell it.
    const named = /\bclients:\s+(\S+) qbit\b/i.exec(message)?.[1];
    return { name: named ?? CLIENT_NAME, client: true };
  }
  for (const s of segments(message)) {
    const service = SERVICES[s.toLowerCase()];
    if (service) return { name: service, client: false };
  }
  return { name: 'the site', client: false };
}

/** What happened, said of its subject: "the site could not be reached (connection refused)"; "" for a failure of no known kind. */
export function failureWords(f: Failure, who: Subject): string {
  const s = who.name;
  // A client is the user's own program: where it was looked for, and what in Settings points there.
  const at = who.client && f.address ? ` at ${f.address}` : '';
  const check = who.client ? '; check that qBittorrent is running, and its Web UI address and port in Settings' : '';
  switch (f.kind) {
    case 'unreachable':
      return `${s} could not be reached${at} (${f.detail})${check}`;
    case 'unresolved':
      return `${s} could not be reached (its address${f.address ? ` ${f.address}` : ''} could not be looked up)${check}`;
    case 'timeout':
      return `${s} did not answer${at} ${f.detail ? `within ${f.detail}` : 'in time'}${check}`;
    case 'refused': {
      const code = f.status ? ` (${f.status})` : '';
      return who.client
        ? `${s} refused the login${code}; check the Web UI user name and password in Settings`
        : `${s} refused the API key or the login; check that it is right and has not expired${code}`;
    }
    case 'missing_key':
      return `${s} has no API key set`;
    case 'not_found':
      return `${s} answered 404 (not found)`;
    case 'status':
      return `${s} answered ${f.status}`;
    case 'canceled':
      return 'canceled';
    default:
      return '';
  }
}

/**
 * The text after the names the program's packages put in front of what they pass on ("gui: core:
 * "): each is one lower-case word and a colon, as the program reads them; a site's id ("AITHER: ")
 * or a phrase ("context canceled: ") is no package's name.
 */
export function withoutPackageNames(text: string): string {
  return text.replace(/^(?:[a-z]{2,}: +)+/, '');
}

// A site's words quoted by the program (“…”) are one part, whatever colons they hold.
function segments(message: string): string[] {
  return message
    .trim()
    .split(/:\s+(?![^“]*”)/)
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

// Settings the program's messages name by their key: where their label is, and what mends a
// release that falls short of them.
const SETTING_KEYS: Record<string, { path: string[]; mend: string }> = {
  min_successful_image_uploads: { path: ['ScreenshotHandling', 'MinSuccessfulUploads'], mend: 'choose more screenshots and upload them in the Images step, or lower that setting' },
};

/**
 * A setting's key in a message as its label ("min_successful_image_uploads requires 3" → the
 * setting “Uploaded screenshots required” asks for 3) with what mends it, and a count of one said
 * in the singular.
 */
export function plainPhrases(text: string): string {
  return text
    .replace(/\b([a-z0-9]+(?:_[a-z0-9]+)+) requires (\d+)\b(\.?)/g, (all, key: string, n: string, stop: string) => {
      const known = SETTING_KEYS[key];
      const label = known ? settingText(known.path)?.label : undefined;
      return known && label ? `the setting “${label}” asks for ${n}: ${known.mend}${stop}` : all;
    })
    .replace(/\b(would get|got|has|have) 1 uploaded screenshots\b/g, '$1 1 uploaded screenshot');
}

function capital(s: string): string {
  return s.charAt(0).toUpperCase() + s.slice(1);
}

/**
 * Splits an error into its plain headline and its technical chain: the headline is the first
 * part written as words (not a layer tag) and the cause at the end, said plainly of the service
 * it is about. A caller that knows the service (a torrent client's answer) names it.
 */
export function collapseErrorChain(message: string | null | undefined, subject?: Subject): PlainError {
  const text = (message ?? '').trim();
  if (!text) return { headline: '', details: '' };
  const refused = WRITE_REFUSED.exec(text);
  if (refused) return { headline: capital(`${refused[1]}: ${refused[2]}`), details: dedupeChain(text) };
  const parts = segments(text);
  // The last part is the cause even when it is one word ("config: x").
  const words = parts.filter((s, i) => !isTag(s) || i === parts.length - 1);
  const chain = dedupeChain(text);
  const f = failureOf(text);
  const who = subject ?? subjectOf(text);
  const kindWords = failureWords(f, who);
  // A site that said why it refused is quoted: those are the words a user can act on.
  const reason = kindWords && (f.kind === 'status' || f.kind === 'not_found') && !who.client ? siteReason(text) : '';
  const said = reason ? `${kindWords}: “${reason}”` : kindWords;
  const cause = said || (words[words.length - 1] ?? chain);
  // The words in front of the cause; a status they end in is said as the cause instead. A
  // client's or a lookup service's own layers ("qb qbit login: login error", "execute GraphQL
  // request") say no more than its name does.
  let lead = words.length > 1 ? words[0] : '';
  const tail = said ? STATUS_TAIL.exec(words[0] ?? '') : null;
  if (tail && f.status) lead = tail[1];
  if (said && (who.client || SERVICE_NAMES.has(who.name))) lead = '';
  // A bare cause says which site it is about when the chain names one ("AITHER: the site …").
  const site = !lead && said && !subject && !who.client ? parts.slice(0, -1).filter((s) => SITE_TAG.test(s)).pop() : undefined;
  let headline = plainPhrases(plainPaths(lead ? `${lead}: ${cause}` : site ? `${site}: ${cause}` : cause));
  // A client's name is shown as the settings spell it.
  if (!(who.client && who.name !== CLIENT_NAME && headline.startsWith(who.name))) headline = capital(headline);
  return { headline, details: chain.toLowerCase() === headline.toLowerCase() ? '' : chain };
}

/** The last part of a chain, the cause itself ("connection refused"). */
export function rootCause(message: string): string {
  const parts = segments(message);
  return parts.length > 0 ? parts[parts.length - 1] : '';
}
