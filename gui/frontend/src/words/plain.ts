// Outcomes that stop a tracker, said in plain words: rule failures, banned groups, dry-run
// statuses and duplicate hits.

import { collapseErrorChain, failureOf, failureWords, plainPhrases, rootCause, subjectOf, withoutPackageNames, type FailureKind, type PlainError, type Subject } from './errors';
import { coreReasonText, getIn, type Doc, type SettingPath } from './settings-form';
import type { RuleFailure, SideLookupWarning, TrackerDryRunEntry } from '../bridge/types';

/** Only a severity of exactly "warning" lets the tracker go ahead; any other blocks it. */
export function isBlocking(f: Pick<RuleFailure, 'Severity'>): boolean {
  return f.Severity !== 'warning';
}

function sentence(text: string): string {
  const t = text.trim().replace(/\s+/g, ' ');
  if (!t) return '';
  const s = t.charAt(0).toUpperCase() + t.slice(1);
  return /[.!?]$/.test(s) ? s : `${s}.`;
}

/** "BLU will not take this release: Remux needs a lossless audio track." */
export function ruleFailureText(tracker: string, f: RuleFailure): string {
  const why = sentence(f.Reason) || sentence(f.Rule.replace(/[_-]+/g, ' ')) || 'A rule of the tracker is not met.';
  return isBlocking(f) ? `${tracker} will not take this release: ${why}` : `${tracker} notes: ${why}`;
}

export interface RuleSummary {
  blocked: string[];
  warned: string[];
}

/** Which trackers the rule failures block and which only warn. */
export function summariseRuleFailures(failures: Record<string, RuleFailure[] | null> | null | undefined): RuleSummary {
  const blocked: string[] = [];
  const warned: string[] = [];
  for (const [tracker, list] of Object.entries(failures ?? {})) {
    const l = list ?? [];
    if (l.some(isBlocking)) blocked.push(tracker);
    else if (l.length > 0) warned.push(tracker);
  }
  return { blocked: blocked.sort(), warned: warned.sort() };
}

/** The banned-group block of a dry-run entry, or null when the group is not banned. */
export function bannedText(e: Pick<TrackerDryRunEntry, 'Tracker' | 'Banned' | 'BannedReason'>): string | null {
  if (!e.Banned) return null;
  const why = sentence(e.BannedReason);
  return `${e.Tracker} bans the group that made this release, so it will not be uploaded there.${why ? ` ${why}` : ''}`;
}

const STATUS_WORDS: Record<string, string> = {
  ready: 'Ready to upload',
  blocked: 'Blocked',
  error: 'Failed',
  failed: 'Failed',
  not_supported: 'Not supported for this release',
  skipped: 'Skipped',
};

/** A dry-run status as words ("not_supported" → "Not supported for this release"). */
export function dryRunStatusText(status: string): string {
  const s = status.trim().toLowerCase();
  return STATUS_WORDS[s] ?? sentence(s.replace(/_/g, ' ')).replace(/\.$/, '');
}

export function isReady(status: string): boolean {
  return status.trim().toLowerCase() === 'ready';
}

/**
 * An error as the user reads it in one line: the chain's plain headline (the layer prefixes go,
 * the cause said in words), and a step the program cannot do yet says so instead of "not
 * implemented".
 */
export function plainError(message: string): string {
  const m = withoutPackageNames(message.trim());
  if (/^not implemented\b/i.test(m)) return 'Not available in this build yet.';
  return collapseErrorChain(m).headline;
}

/** A sentence of the program's (a dry run's reason) with its setting keys said as labels; the sentence itself under the details. */
export function programSentence(text: string | null | undefined): PlainError {
  const t = (text ?? '').trim();
  const said = plainPhrases(t);
  return { headline: said, details: said === t ? '' : t };
}

/**
 * The dry run's error when every tracker was turned away. An older program answers "no
 * trackers configured" although trackers were chosen and their rules refused the release: the
 * rule failures of the metadata preview say why.
 */
export function dryRunRefusal(error: string, trackers: string[], failures: Record<string, RuleFailure[] | null> | null | undefined): string {
  if (!/no trackers configured/i.test(error) || trackers.length === 0) return error;
  const byTracker = new Map(Object.entries(failures ?? {}).map(([k, v]) => [k.toUpperCase(), v ?? []]));
  const reasons: string[] = [];
  for (const t of trackers) {
    const blocking = (byTracker.get(t.toUpperCase()) ?? []).filter(isBlocking);
    if (blocking.length > 0) reasons.push(`${t.toUpperCase()}: ${blocking.map((f) => [f.Rule, f.Reason].filter((x) => x.trim()).join(': ')).join('; ')}`);
  }
  if (reasons.length === 0) return error;
  return `Every chosen tracker was turned away by its rules. ${reasons.join('. ')}`;
}

// The payload fields that carry the analyser's report, by the names the trackers' forms give
// them, and what each is called on the screen.
const ANALYSER_FIELDS: Record<string, string> = {
  darodirar: 'Analyser report',
  media_info: 'Analyser report',
  bdinfo: 'Blu-ray analyser report',
};
// Other payload fields whose value is a text to read whole.
const TEXT_FIELDS: Record<string, string> = { description: 'Description', nfo: 'NFO' };
const SHORT_VALUE = 400;

/** What a report field is called on the screen: "Analyser report" for darodirar; null for other fields. */
export function reportFieldTitle(key: string): string | null {
  return ANALYSER_FIELDS[key] ?? TEXT_FIELDS[key] ?? null;
}

/** Whether a payload value reads as a report (the analyser's, a description) rather than a field. */
export function isReportField(key: string, value: string): boolean {
  return reportFieldTitle(key) !== null || value.length > SHORT_VALUE || value.split('\n').length > 6;
}

/**
 * The stored playlist choice that could not be loaded, in words. "not found" is the usual case
 * before the first save; any other answer is a failure kept under the details.
 */
export function storedChoiceNote(error: string | null | undefined): PlainError | null {
  const e = (error ?? '').trim();
  if (!e) return null;
  if (/(^|:\s*)not found$/i.test(e)) return { headline: 'No choice is stored for this disc yet; the main feature is proposed.', details: '' };
  return { headline: 'The stored choice could not be read; the main feature is proposed.', details: e };
}

/**
 * Why no screenshot of a Blu-ray can be captured yet, by its Playlists step: none is chosen, or
 * the choice stands refused (the step's note names why). Null while the choice stands.
 */
export function captureWaitsOnPlaylists(step: { state: string; note: string }): string | null {
  if (step.state === 'idle') return 'No screenshots can be captured yet: no playlist of this disc is chosen. Choose the playlists on the Playlists step and save them.';
  if (step.state !== 'failed' && step.state !== 'blocked') return null;
  const why = sentence(step.note);
  return `No screenshots can be captured yet: the playlist choice cannot be used.${why ? ` ${why}` : ' Choose another playlist on the Playlists step.'}`;
}

/**
 * A torrent client's answer to the login check: its own sentence with the program's error chain
 * ("qBittorrent at … could not be reached (login error: …: connection refused).") cut down to
 * the root cause, the chain under the details.
 */
export function clientLoginAnswer(message: string): PlainError {
  const m = /^(.*?) \((.*:\s.*)\)\.?$/s.exec(message.trim());
  if (!m) return { headline: message.trim(), details: '' };
  const cause = rootCause(m[2]);
  const hint = /could not be reached/i.test(m[1]) ? ' Check its address and port, and that its Web UI is on.' : '';
  return { headline: `${m[1]} (${cause}).${hint}`, details: m[2] };
}

/** Whether a login answer says that the tracker's user name or password is not set. */
export function loginCredentialsMissing(text: string | null | undefined): boolean {
  return /\busername\/password missing\b/i.test(text ?? '');
}

/** Where a tracker's login user name and password are set: its fields in Settings. */
export function loginSetting(trackerID: string): string {
  return `trackers.${trackerID.trim()}.username`;
}

/**
 * A tracker account's status message in words; a check the program cannot make says what shows
 * the key instead, and a login without a user name and password says where they are set.
 */
export function accountMessage(message: string, trackerID = ''): PlainError & { setting: string } {
  const m = message.trim();
  if (/^remote auth validation is not supported\b/i.test(m)) {
    return {
      headline: 'This tracker’s login cannot be tested from here. Its API key or cookies are tried by the first duplicate search: a refused key shows there as such.',
      details: m,
      setting: '',
    };
  }
  if (loginCredentialsMissing(m) && trackerID.trim()) {
    return {
      headline: `No user name and password are set for ${trackerID.trim()}: the login takes them from its fields in Settings. Set them there, save, and log in again.`,
      details: m,
      setting: loginSetting(trackerID),
    };
  }
  return { headline: m, details: '', setting: '' };
}

// Preview warnings that name a key the user set, with the setting to check.
const KEY_WARNINGS: Array<{ match: RegExp; text: string; setting: string }> = [
  { match: /\bTMDB refused the API key\b/i, text: 'TMDB refused the API key: the TMDB data is missing. Check the TMDB API key in Settings.', setting: 'main_settings.tmdb_api' },
  // A key never set: the lookups that need it were not made at all.
  { match: /\bTMDB skipped: no TMDB API key is set\b/i, text: 'TMDB has no API key set: no ids or titles were looked up there. Set the TMDB API key in Settings, or fill the ids in yourself.', setting: 'main_settings.tmdb_api' },
  { match: /\bTVDB skipped: no TVDB API key is set\b/i, text: 'TVDB has no API key set: no TVDB ids or episodes were looked up. Set the TVDB API key in Settings.', setting: 'main_settings.tvdb_api' },
];

export interface KeyWarning {
  text: string;
  setting: string;
  raw: string;
}

/** The preview's warnings that a refused key caused. */
export function keyWarnings(warnings: readonly string[] | null | undefined): KeyWarning[] {
  const out: KeyWarning[] = [];
  for (const w of warnings ?? []) {
    const k = KEY_WARNINGS.find((x) => x.match.test(w));
    if (k) out.push({ text: k.text, setting: k.setting, raw: w });
  }
  return out;
}

/** The Metadata step's line once the preview is there: the name, and what a refused key or a skipped lookup left out. */
export function metadataDoneNote(p: { ReleaseName?: string; Warnings?: string[] | null; SideLookupWarnings?: unknown[] | null }): string {
  const parts = [p.ReleaseName ? `Release name: ${p.ReleaseName}` : 'Preview ready, no release name built'];
  for (const k of keyWarnings(p.Warnings)) parts.push(k.text.replace(/:.*$/, ', see the warning'));
  const side = (p.SideLookupWarnings ?? []).length;
  if (side > 0) parts.push(`${side} lookup${side === 1 ? '' : 's'} skipped, see the warning`);
  return parts.join(' · ');
}

/** A text in words with the setting that mends it, or "" where no setting can. */
export interface WordedNote extends PlainError {
  setting: string;
}

/**
 * A torrent client's failure as the rest of a sentence that names the client already ("qb did
 * not take the torrent: …"): what happened, at which address, and what to check. `who` is how the
 * sentence names the client there ("it", or its name).
 */
export function clientFailure(message: string | null | undefined, who = 'it'): PlainError {
  const m = (message ?? '').trim();
  const e = collapseErrorChain(m, { name: who, client: true });
  // Said after a colon: "Bad credentials" reads as "bad credentials"; "HTTP 403" stays.
  const headline = /^[A-Z][a-z]/.test(e.headline) && !e.headline.startsWith(who) ? e.headline.charAt(0).toLowerCase() + e.headline.slice(1) : e.headline;
  return { headline, details: headline === m ? '' : e.details || m };
}

// The lookup services' keys in the settings.
const SERVICE_KEYS: Record<string, string> = { TMDB: 'main_settings.tmdb_api', TVDB: 'main_settings.tvdb_api' };
// What the user can do about a lookup service's failure, by its kind.
const SERVICE_ADVICE: Partial<Record<FailureKind, string>> = {
  unreachable: 'Check the internet connection, then preview again.',
  unresolved: 'Check the internet connection, then preview again.',
  timeout: 'Preview again later.',
  status: 'Preview again later.',
  not_found: 'Preview again later.',
};

/**
 * A preview warning in words: a lookup service's failure ("IMDb search failed: imdb: execute
 * GraphQL request: …: dial tcp: lookup …") says which service, what happened and what to do,
 * with the key's setting where a refused or missing key is the cause. Other warnings stand.
 */
export function previewWarning(warning: string): WordedNote {
  const w = warning.trim();
  const known = KEY_WARNINGS.find((x) => x.match.test(w));
  if (known) return { headline: known.text, details: known.text === w ? '' : w, setting: known.setting };
  const m = /^(\S+) ([^:]*?) failed: (.+)$/s.exec(w);
  if (!m) return { headline: w, details: '', setting: '' };
  const service = m[1];
  const f = failureOf(m[3]);
  const said = failureWords(f, { name: service, client: false });
  if (!said) return { headline: `${service} ${m[2]} failed: ${collapseErrorChain(m[3]).headline}`, details: w, setting: '' };
  if (f.kind === 'refused' || f.kind === 'missing_key') {
    const what = f.kind === 'refused' ? `${service} refused the API key` : `${service} has no API key set`;
    return { headline: `${what}: the ${service} data is missing. Check the ${service} API key in Settings.`, details: w, setting: SERVICE_KEYS[service.toUpperCase()] ?? '' };
  }
  const advice = SERVICE_ADVICE[f.kind];
  return { headline: `${service} ${m[2]} failed: ${said}.${advice ? ` ${advice}` : ''}`, details: w, setting: '' };
}

/** The preview's warnings in words, each said once: a refused key warned of twice is one line, its texts under the details. */
export function previewWarnings(warnings: readonly string[] | null | undefined): WordedNote[] {
  const out: WordedNote[] = [];
  for (const w of warnings ?? []) {
    const n = previewWarning(w);
    const same = out.find((o) => o.headline === n.headline);
    if (!same) out.push(n);
    else if (n.details && !same.details.includes(n.details)) same.details = [same.details, n.details].filter(Boolean).join('\n');
  }
  return out;
}

const LOOKUP_NAMES: Record<string, string> = {
  client_search: 'The torrent client search',
  tracker_claims: 'The tracker claims lookup',
};

/**
 * A skipped side lookup in words: which lookup, what happened at which service, and the setting
 * only where one can mend it (a refused or missing key or login, a client's address); a site
 * that answers 404 is not mended in the settings.
 */
export function sideLookupNote(w: SideLookupWarning): WordedNote {
  const raw = (w.Message ?? '').trim();
  // The lookup is named in front already: "AITHER claims not checked: …" says it again.
  const cause = raw.replace(/^[^:]*\b(?:skipped|not checked|failed)\s*:\s*/i, '');
  const found = subjectOf(cause);
  const who: Subject = w.Lookup === 'client_search' && !found.client ? { name: 'the torrent client', client: true } : w.Tracker && !found.client ? { name: w.Tracker, client: false } : found;
  const f = failureOf(cause);
  const said = failureWords(f, who) || collapseErrorChain(cause, who).headline;
  const mends = f.kind === 'refused' || f.kind === 'missing_key' || (who.client && (f.kind === 'unreachable' || f.kind === 'unresolved' || f.kind === 'timeout'));
  const name = LOOKUP_NAMES[w.Lookup] ?? 'A lookup';
  const headline = `${name}${w.Tracker ? ` on ${w.Tracker}` : ''} did not work: ${said.replace(/\.$/, '')}.`;
  return { headline, details: raw, setting: mends ? (w.Setting ?? '') : '' };
}

/**
 * The mark a validation message puts on a setting, in words; none once the setting it says is
 * required holds a value, as the user typed it, before any save.
 */
export function settingMark<M extends { message: string; path: SettingPath | null }>(mark: M | null, doc: Doc | null): (M & { details: string }) | null {
  if (!mark) return null;
  const raw = withoutPackageNames(mark.message.trim());
  if (mark.path && doc && /\bis required\b/.test(raw)) {
    const v = getIn(doc, mark.path);
    if ((typeof v === 'string' || typeof v === 'number') && String(v).trim() !== '') return null;
  }
  const said = coreReasonText(raw);
  return { ...mark, message: said.headline, details: said.details || (said.headline === mark.message ? '' : mark.message) };
}

// Where an external id came from, as the program labels it.
const ID_SOURCE_WORDS: Record<string, string> = {
  override: 'typed by you',
  override_clear: 'cleared by you',
  tracker: 'from a tracker that has the release',
  darodirar: 'from the disc report',
  scene: 'from the scene release',
  prepared: 'found earlier',
  arr: 'from Sonarr or Radarr',
  sonarr: 'from Sonarr',
  radarr: 'from Radarr',
  tmdb_external: 'found on TMDB by the IMDb id',
  tmdb_search: 'found by a TMDB title search',
  imdb_search: 'found by an IMDb title search',
  tmdb: 'from TMDB',
  tvdb: 'from TVDB',
  tvmaze: 'from TVmaze',
  imdb_episode_parent: 'the series of the IMDb episode',
};

/** Where an id came from in words ("tmdb_search" → "found by a TMDB title search"). */
export function idSourceText(source: string): string {
  const s = source.trim();
  return ID_SOURCE_WORDS[s.toLowerCase()] ?? (s ? `from ${s.replace(/_/g, ' ')}` : '');
}

// Disc words of a release name that trackers use but a user may not know.
const NAME_TERMS: Array<[RegExp, string]> = [
  [/^PAL$/i, 'PAL: the European TV standard (576 lines, 25 frames a second)'],
  [/^NTSC$/i, 'NTSC: the American and Japanese TV standard (480 lines, 30 frames a second)'],
  [/^DVD5$/i, 'DVD5: a single-layer DVD (up to 4.7 GB)'],
  [/^DVD9$/i, 'DVD9: a dual-layer DVD (up to 8.5 GB)'],
  [/^BD25$/i, 'BD25: a single-layer Blu-ray (up to 25 GB)'],
  [/^BD50$/i, 'BD50: a dual-layer Blu-ray (up to 50 GB)'],
  [/^BD66$/i, 'BD66: a dual-layer UHD Blu-ray (up to 66 GB)'],
  [/^BD100$/i, 'BD100: a triple-layer UHD Blu-ray (up to 100 GB)'],
];

/** What the disc words of a release name mean ("PAL DVD DVD9" → PAL, DVD9), each once, in name order. */
export function releaseNameTerms(name: string | null | undefined): string[] {
  const out: string[] = [];
  for (const word of (name ?? '').split(/[\s.]+/)) {
    const term = NAME_TERMS.find(([re]) => re.test(word))?.[1];
    if (term && !out.includes(term)) out.push(term);
  }
  return out;
}
