// What every release panel shares: the path, the user's overrides and the chosen trackers, plus
// the hints read from the settings to prefill them.

import { fileName } from '../../words/settings-files';
import type { ExternalIDOverrides, ImageHostPolicy, ReleaseNameOverrides, TrackerImageHost, TrackerPreview, UploadElsewhere } from '../../bridge/types';

export interface ReleaseRef {
  path: string;
  overrides: ExternalIDOverrides | null;
  nameOverrides: ReleaseNameOverrides | null;
  trackers: string[];
  /** "BDMV", "DVD", "HDDVD" or "". */
  disc: string;
}

/** The path and overrides that most release methods take first, in that order. */
export function releaseArgs(r: ReleaseRef) {
  return [r.path, r.overrides, r.nameOverrides] as const;
}

export const ID_FIELDS = ['TMDBID', 'IMDBID', 'TVDBID', 'TVmazeID', 'MALID'] as const;
export type IdField = (typeof ID_FIELDS)[number];

/**
 * Builds the id overrides from typed texts. Blank fields are left out (not overridden);
 * an IMDb id may be typed with its "tt" prefix. Returns the first field that is not a number.
 */
export function parseIdOverrides(texts: Partial<Record<IdField, string>>): { value: ExternalIDOverrides | null } | { bad: IdField } {
  const out: ExternalIDOverrides = {};
  for (const f of ID_FIELDS) {
    let t = (texts[f] ?? '').trim();
    if (!t) continue;
    if (f === 'IMDBID') t = t.replace(/^tt/i, '');
    if (!/^\d{1,12}$/.test(t)) return { bad: f };
    out[f] = Number(t);
  }
  return { value: Object.keys(out).length > 0 ? out : null };
}

export interface SettingsHints {
  defaultTrackers: string[];
  knownTrackers: string[];
  imageHosts: string[];
  screens: number;
  /** Uploaded screenshots every description must carry, or the upload is refused; 0 asks for none. */
  minUploadedScreenshots: number;
}

const TRACKER_META_KEYS = new Set(['default_trackers', 'preferred_tracker', 'defaulttrackers', 'preferredtracker']);
const DEFAULT_SCREENS = 4;
const MAX_IMAGE_HOSTS = 10;

function asList(v: unknown): string[] {
  if (Array.isArray(v)) return v.filter((x): x is string => typeof x === 'string').map((x) => x.trim()).filter(Boolean);
  if (typeof v === 'string') return v.split(/[\s,;]+/).map((x) => x.trim()).filter(Boolean);
  return [];
}

type Doc = Record<string, unknown>;

function obj(v: unknown): Doc {
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Doc) : {};
}

/** A member under any of its spellings: the document's own field names or the YAML keys. */
function pick(d: Doc, ...names: string[]): unknown {
  for (const n of names) if (n in d) return d[n];
  return undefined;
}

/** Reads the release defaults out of the settings document (GetConfig's JSON). */
export function settingsHints(doc: unknown): SettingsHints {
  const d = obj(doc);
  const trackers = obj(pick(d, 'Trackers', 'trackers'));
  // Field-name form nests the tracker table one level down; the YAML form has it beside the meta keys.
  const nested = pick(trackers, 'Trackers');
  const table = nested !== undefined ? obj(nested) : trackers;
  const hosting = obj(pick(d, 'ImageHosting', 'image_hosting'));
  const imageHosts: string[] = [];
  for (let i = 1; i <= MAX_IMAGE_HOSTS; i++) {
    const h = pick(hosting, `Host${i}`, `img_host_${i}`);
    if (typeof h === 'string' && h.trim() && !imageHosts.includes(h.trim())) imageHosts.push(h.trim());
  }
  const shots = obj(pick(d, 'ScreenshotHandling', 'screenshot_handling'));
  const screens = Number(pick(shots, 'Screens', 'screens'));
  const minUploaded = Number(pick(shots, 'MinSuccessfulUploads', 'min_successful_image_uploads'));
  return {
    defaultTrackers: asList(pick(trackers, 'DefaultTrackers', 'default_trackers')),
    knownTrackers: Object.keys(table)
      .filter((k) => !TRACKER_META_KEYS.has(k.toLowerCase()) && table[k] !== null && typeof table[k] === 'object')
      .sort(),
    imageHosts,
    screens: Number.isInteger(screens) && screens > 0 ? screens : DEFAULT_SCREENS,
    minUploadedScreenshots: Number.isInteger(minUploaded) && minUploaded > 0 ? minUploaded : 0,
  };
}

/** Configured hosts first, then every other known upload host, each once. */
export function hostChoices(configured: string[], policy: ImageHostPolicy | null | undefined): string[] {
  const out: string[] = [];
  for (const h of [...configured, ...(policy?.UploadHosts ?? [])]) {
    const k = h.trim();
    if (k && !out.some((x) => x.toLowerCase() === k.toLowerCase())) out.push(k);
  }
  return out;
}

/** The chosen trackers the program says refuse images from a host, in its order. */
export function trackersRefusingHost(hosts: readonly TrackerImageHost[] | null | undefined, host: string): string[] {
  const h = host.trim().toLowerCase();
  if (!h) return [];
  return (hosts ?? []).filter((t) => (t.Refused ?? []).some((r) => r.trim().toLowerCase() === h)).map((t) => t.Tracker);
}

/** The Images step's warning that chosen trackers refuse the host picked; null for none. */
export function refusedHostText(trackers: readonly string[], host: string): string | null {
  if (trackers.length === 0) return null;
  return `${trackers.join(', ')} ${trackers.length === 1 ? 'does' : 'do'} not take images from ${host.trim()}; ${trackers.length === 1 ? 'its description' : 'their descriptions'} will use the host named for ${trackers.length === 1 ? 'it' : 'them'} below.`;
}

export const NAME_TEXT_FIELDS = ['Type', 'Source', 'Resolution', 'Edition', 'Tag', 'Service', 'Region', 'Season', 'Episode', 'EpisodeTitle', 'ManualDate'] as const;
export const NAME_FLAG_FIELDS = ['NoYear', 'NoAKA', 'NoTag', 'NoEdition', 'NoDub', 'NoDual', 'DualAudio', 'NoSeason', 'UseSeasonEpisode'] as const;
export type NameFlag = '' | 'yes' | 'no';

/**
 * Builds the release-name overrides from the form. Blank texts and unset flags are left out,
 * so they do not override; ManualYear must be a four-digit year.
 */
export function parseNameOverrides(
  texts: Partial<Record<string, string>>,
  flags: Partial<Record<string, NameFlag>>,
): { value: ReleaseNameOverrides | null } | { bad: string } {
  const out: ReleaseNameOverrides = {};
  for (const f of NAME_TEXT_FIELDS) {
    const t = (texts[f] ?? '').trim();
    if (t) out[f] = t;
  }
  const year = (texts.ManualYear ?? '').trim();
  if (year) {
    if (!/^(19|20)\d\d$/.test(year)) return { bad: 'ManualYear' };
    out.ManualYear = Number(year);
  }
  for (const f of NAME_FLAG_FIELDS) {
    const v = flags[f];
    if (v === 'yes') out[f] = true;
    else if (v === 'no') out[f] = false;
  }
  return { value: Object.keys(out).length > 0 ? out : null };
}

/**
 * The trackers of a preview's tracker data that hold this release (their entry matched), apart
 * from those only looked up: an entry that did not match says nothing about the release being there.
 */
export function trackerPresence(data: TrackerPreview[] | null | undefined): { matched: TrackerPreview[]; notFound: TrackerPreview[] } {
  const list = data ?? [];
  return { matched: list.filter((t) => t.Matched), notFound: list.filter((t) => !t.Matched) };
}

/**
 * Why Open refuses the chosen trackers: the names that are not tracker ids the program knows, in
 * words; null when every name is known, or while the program's list is not there to say.
 */
export function unknownTrackersProblem(trackers: string[], known: string[]): string | null {
  if (known.length === 0) return null;
  const ids = new Set(known.map((k) => k.trim().toUpperCase()));
  return unknownTrackersText(trackers.filter((t) => !ids.has(t.trim().toUpperCase())));
}

/** The Trackers field's words for names no tracker has; null for none. */
export function unknownTrackersText(unknown: readonly string[] | null | undefined): string | null {
  const names = [...new Set((unknown ?? []).map((t) => t.trim()).filter(Boolean))];
  if (names.length === 0) return null;
  return names.length === 1 ? `${names[0]} is not a tracker pomex knows.` : `${names.join(', ')} are not trackers pomex knows.`;
}

/** What the release screen says of an upload of another release that is still running. */
export function uploadElsewhereText(u: UploadElsewhere): string {
  const trackers = (u.Trackers ?? []).filter((t) => t.trim());
  const to = trackers.length > 0 ? ` to ${trackers.join(', ')}` : '';
  return `An upload of ${fileName(u.SourcePath.replace(/\/+$/, ''))}${to} is still running.`;
}

/** What a step says of a release that did not open: what to mend, as the reasons by the fields say. */
export function notOpenedText(pathFailed: boolean, trackersFailed: boolean): string {
  const what = trackersFailed && !pathFailed ? 'the trackers' : trackersFailed ? 'the path and the trackers' : 'the path';
  return `The release did not open: mend ${what} above and press Open.`;
}

/** The id fields as typed for the overrides a preview was made with (an IMDb id with its "tt"). */
export function idOverrideTexts(o: ExternalIDOverrides | null | undefined): Partial<Record<IdField, string>> {
  const out: Partial<Record<IdField, string>> = {};
  for (const f of ID_FIELDS) {
    const v = o?.[f];
    if (typeof v === 'number' && v > 0) out[f] = f === 'IMDBID' ? `tt${String(v).padStart(7, '0')}` : String(v);
  }
  return out;
}

/** The name-override form for the overrides a preview was made with: what parseNameOverrides reads back. */
export function nameOverrideForm(o: ReleaseNameOverrides | null | undefined): { texts: Partial<Record<string, string>>; flags: Partial<Record<string, NameFlag>> } {
  const texts: Partial<Record<string, string>> = {};
  const flags: Partial<Record<string, NameFlag>> = {};
  for (const f of [...NAME_TEXT_FIELDS, 'ManualYear']) {
    const v = o?.[f];
    if ((typeof v === 'string' && v.trim()) || typeof v === 'number') texts[f] = String(v);
  }
  for (const f of NAME_FLAG_FIELDS) {
    const v = o?.[f];
    if (typeof v === 'boolean') flags[f] = v ? 'yes' : 'no';
  }
  return { texts, flags };
}

/**
 * The images ticked once the candidates are listed again: those listed before keep the tick the
 * user left them, a new one starts ticked when it is in the final choice (isFinal) and unticked
 * otherwise, one that entered or left the final choice since (wasFinal: as it was) takes that
 * start again, and one no longer listed goes.
 */
export function choiceAfterListing(
  before: readonly { Path: string }[],
  ticked: ReadonlySet<string>,
  now: readonly { Path: string }[],
  isFinal: (path: string) => boolean = () => true,
  wasFinal: (path: string) => boolean = isFinal,
): Set<string> {
  const known = new Set(before.map((x) => x.Path));
  const keeps = (p: string) => known.has(p) && isFinal(p) === wasFinal(p);
  return new Set(now.filter((x) => (keeps(x.Path) ? ticked.has(x.Path) : isFinal(x.Path))).map((x) => x.Path));
}
