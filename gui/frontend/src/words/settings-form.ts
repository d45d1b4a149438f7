// The settings document as a form: human labels and help for sections and fields, which fields
// hold secrets, where a validation message points, and whether the core is running at all.

import { snakeCase } from './format';

export type Doc = Record<string, unknown>;

/** Where a value lives in the settings document: section, then keys (tracker or client entries first). */
export type SettingPath = string[];

const SECTION_LABELS: Record<string, [string, string]> = {
  MainSettings: ['General', 'Metadata service keys and general behaviour.'],
  ImageHosting: ['Image hosts', 'Where screenshots are uploaded, in order of preference, and the keys of each host.'],
  Metadata: ['Metadata lookup', 'How releases are looked up before an upload.'],
  ScreenshotHandling: ['Screenshots', 'How many frames are captured and how they are processed.'],
  Description: ['Descriptions', 'What the built descriptions contain.'],
  ClientSetup: ['Torrent client use', 'Which torrent clients receive new torrents and are searched for existing ones.'],
  ArrIntegration: ['Sonarr and Radarr', 'Optional lookups in your own Sonarr or Radarr.'],
  TorrentCreation: ['Torrent creation', 'How the torrent file is made.'],
  PostUpload: ['After the upload', 'What happens once a tracker has the release.'],
  Logging: ['Logging', 'How much is logged and whether a log file is kept.'],
  Trackers: ['Trackers', 'Your account keys per tracker and the trackers used by default.'],
  TorrentClients: ['Torrent clients', 'The clients an uploaded torrent is handed to, to seed it. Without one no client gets it; a client whose settings are incomplete keeps releases from being worked on until they are filled in or the client is removed.'],
};

/** Field names whose label reads better spelled out; the rest are split from their name. */
const FIELD_LABELS: Record<string, string> = {
  TMDBAPI: 'TMDB API key',
  TVDBAPI: 'TVDB API key',
  BTNAPI: 'BTN API key',
  QbitURL: 'qBittorrent address',
  QbitPort: 'qBittorrent port',
  QbitUser: 'qBittorrent user',
  QbitPass: 'qBittorrent password',
  QbitTag: 'Tag for new torrents',
  QbitCategory: 'Category for new torrents',
  QbitCrossTag: 'Tag for cross-seeds',
  QbitCrossCategory: 'Category for cross-seeds',
  URL: 'Address',
  APIKey: 'API key',
  AnnounceURL: 'Announce address',
  DefaultTrackers: 'Default trackers',
  PreferredTracker: 'Preferred tracker',
  DefaultClient: 'Default torrent client',
  InjectClients: 'Clients that receive new torrents',
  SearchClients: 'Clients searched for existing torrents',
  DBPath: 'Database file',
  Screens: 'Screenshots per release',
  Level: 'Log level',
  FileEnabled: 'Keep a log file',
  MaxTotalSizeMB: 'Largest total log size (MB)',
  MaxFiles: 'Log files kept',
  InputHistoryLimit: 'Remembered inputs',
  OTPURI: 'One-time password URI',
  JynProxyURL: 'Proxy address',
  WatchFolder: 'Watch folder',
  ClientType: 'Client type',
  Linking: 'Staging mode',
};

const FIELD_HELP: Record<string, string> = {
  TMDBAPI: 'Needed to look releases up on TMDB. Free from your TMDB account settings.',
  TVDBAPI: 'Optional; improves TV episode names.',
  QbitURL: 'The qBittorrent Web UI address, e.g. http://127.0.0.1.',
  QbitPort: 'The Web UI port, 8080 by default in qBittorrent.',
  QbitUser: 'The Web UI user name.',
  QbitPass: 'The Web UI password. Stored encrypted once a local login exists.',
  'TorrentClients.URL': 'The qBittorrent Web UI address, e.g. http://127.0.0.1:8080.',
  'Trackers.URL': 'The tracker\u2019s site address.',
  APIKey: 'Your personal API key from the tracker\u2019s settings page.',
  AnnounceURL: 'Your personal announce address; it carries your passkey.',
  DefaultTrackers: 'Trackers filled in when a release is opened, e.g. BLU AITHER.',
  DefaultClient: 'The client new torrents go to; leave empty for none.',
  DBPath: 'Fixed while the program runs; change it by restarting with another settings file.',
  Screens: 'At least 1.',
  InputHistoryLimit: 'Zero or more.',
  Level: 'error, warn, info, debug or trace.',
  MaxTotalSizeMB: 'At least 1 when a log file is kept.',
  MaxFiles: 'At least 1 when a log file is kept.',
  Linking: 'Empty, hardlink, reflink or symlink.',
  WatchFolder: 'For a watch-folder client: where new torrents are written.',
};

const ACRONYMS = new Set(['API', 'URL', 'URI', 'ID', 'IMDB', 'TMDB', 'TVDB', 'BTN', 'DB', 'MB', 'HDR', 'OTP', 'RSS', 'CDN', 'BHD', 'PTP', 'UI']);

/** "MaxTotalSizeMB" → "Max total size MB"; known names get their spelled-out label. */
export function fieldLabel(key: string): string {
  if (FIELD_LABELS[key]) return FIELD_LABELS[key];
  const words = key
    .replace(/_/g, ' ')
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .replace(/([A-Z]+)([A-Z][a-z])/g, '$1 $2')
    .split(/\s+/)
    .filter(Boolean);
  return words
    .map((w, i) => (ACRONYMS.has(w.toUpperCase()) && w === w.toUpperCase() ? w : i === 0 ? w.charAt(0).toUpperCase() + w.slice(1) : w.toLowerCase()))
    .join(' ');
}

/** The help of a field; a section may word it for its own use ("TorrentClients.URL"). */
export function fieldHelp(key: string, section = ''): string {
  return FIELD_HELP[`${section}.${key}`] ?? FIELD_HELP[key] ?? '';
}

export function sectionLabel(name: string): { label: string; help: string } {
  const [label, help] = SECTION_LABELS[name] ?? [fieldLabel(name), ''];
  return { label, help };
}

/** The prefix of a secret the program stored encrypted; the front end keeps it as it is. */
export const SECRET_ENVELOPE_PREFIX = 'pomex-enc:v1:';

const SECRET_KEY = /(api$|apikey|api_?key|pass(word|key)?$|passkey|secret|token|otp|announce|rss_?key|loginanswer|loginquestion|proxyurl|ptgen|imgapi|rapiid)/i;

/** Fields whose value must not be shown in clear: keys, passwords, passkey-bearing addresses. */
export function isSecretField(key: string): boolean {
  return SECRET_KEY.test(key.replace(/_/g, ''));
}

/** The entry key that stands for any tracker or torrent client in the program's list of sealed fields. */
const ANY_ENTRY = '*';

/**
 * Whether the program stores a setting sealed: `sealed` is its list of such fields, as key paths
 * ("TorrentClients.*.QbitUser", "*" for any entry). Every one of them is shown as a secret.
 */
export function isSealedSetting(path: SettingPath, sealed: readonly string[]): boolean {
  return sealed.some((p) => {
    const parts = p.split('.');
    return parts.length === path.length && parts.every((part, i) => part === ANY_ENTRY || part === path[i]);
  });
}

/** A setting shown as a secret: one the program seals, or one named like a key or password. */
export function isSecretSetting(path: SettingPath, sealed: readonly string[]): boolean {
  return isSealedSetting(path, sealed) || isSecretField(path[path.length - 1] ?? '');
}

export function isEncryptedValue(v: unknown): boolean {
  return typeof v === 'string' && v.trim().startsWith(SECRET_ENVELOPE_PREFIX);
}

/** What a secret field shows while it is masked: never the value itself, not even its length. */
export function maskedText(v: unknown): string {
  if (isEncryptedValue(v)) return 'stored encrypted';
  return typeof v === 'string' && v !== '' ? 'set' : 'not set';
}

const SECTION_ALIASES: Record<string, string> = { description_settings: 'Description' };

/** YAML keys whose field is named differently; the rest match once case and underscores go. */
const FIELD_ALIASES: Record<string, string> = {
  default_torrent_client: 'DefaultClient',
  injecting_client_list: 'InjectClients',
  searching_client_list: 'SearchClients',
  max_concurrent_tracker_uploads: 'MaxConcurrentTrackers',
  min_successful_image_uploads: 'MinSuccessfulUploads',
  qbit_cat: 'QbitCategoryValue',
};

function squash(s: string): string {
  return s.replace(/[_\s-]/g, '').toLowerCase();
}

function findKey(obj: unknown, wanted: string): string | null {
  if (!obj || typeof obj !== 'object' || Array.isArray(obj)) return null;
  const keys = Object.keys(obj as Doc);
  return keys.find((k) => k === wanted) ?? keys.find((k) => squash(k) === squash(wanted)) ?? null;
}

/**
 * Fields an entry of a section should offer even when the document leaves them out: the
 * settings export drops empty values, so a fresh qBittorrent client arrives without its address.
 */
const ENTRY_TEMPLATES: Record<string, Doc> = {
  // The path map: a client on another machine or in a container sees the folders under other names.
  TorrentClients: { QbitURL: '', QbitPort: 0, QbitUser: '', QbitPass: '', LocalPath: [], RemotePath: [] },
  Trackers: { APIKey: '' },
};

// Fields offered together when a link names one of them: a login takes both.
const LINKED_TRACKER_FIELDS: Record<string, Doc> = {
  username: { Username: '', Password: '' },
  password: { Username: '', Password: '' },
};

function linkedSetting(): string {
  return typeof location === 'undefined' ? '' : settingOfHash(location.hash);
}

/**
 * The template of an entry at `path` (a client, or a tracker under Trackers), or null. A link to
 * a tracker's login ("trackers.THR.username", from the Accounts screen) offers that tracker the
 * user-name and password fields the document leaves out while they are empty.
 */
export function entryTemplate(path: SettingPath, linked: string = linkedSetting()): Doc | null {
  if (path.length === 2 && path[0] === 'TorrentClients') return ENTRY_TEMPLATES.TorrentClients;
  if (path.length === 3 && path[0] === 'Trackers' && path[1] === 'Trackers') {
    const m = /^trackers\.([^.]+)\.([a-z_]+)$/i.exec(linked.trim());
    const extra = m && m[1].toUpperCase() === path[2].toUpperCase() ? LINKED_TRACKER_FIELDS[m[2].toLowerCase()] : undefined;
    return extra ? { ...ENTRY_TEMPLATES.Trackers, ...extra } : ENTRY_TEMPLATES.Trackers;
  }
  return null;
}

export interface FieldOrder {
  /** Plain members in the order shown, each with whether the document holds it yet. */
  plain: Array<{ key: string; absent: boolean }>;
  /** Nested objects (tracker and client entries), after the plain members. */
  nested: string[];
}

/**
 * The order of an object's members on the screen. An entry's template fields come first in the
 * template's order, whether the document holds them or not: typing one adds it to the document
 * at its end and the export after a save puts it elsewhere, and neither may move the fields.
 */
export function fieldOrder(path: SettingPath, value: Doc, linked: string = linkedSetting()): FieldOrder {
  const isObj = (v: unknown) => !!v && typeof v === 'object' && !Array.isArray(v);
  const template = Object.keys(entryTemplate(path, linked) ?? {});
  const fixed = template.filter((k) => !(k in value) || !isObj(value[k])).map((k) => ({ key: k, absent: !(k in value) }));
  const rest = Object.keys(value).filter((k) => !template.includes(k));
  return { plain: [...fixed, ...rest.filter((k) => !isObj(value[k])).map((k) => ({ key: k, absent: false }))], nested: rest.filter((k) => isObj(value[k])) };
}

/** The document's section for a YAML section name ("torrent_clients" → "TorrentClients"). */
export function sectionForYAML(doc: Doc, yaml: string): string | null {
  if (SECTION_ALIASES[yaml] && SECTION_ALIASES[yaml] in doc) return SECTION_ALIASES[yaml];
  return Object.keys(doc).find((k) => k === yaml || snakeCase(k) === yaml) ?? null;
}

/** The object under Trackers that holds the tracker entries (the export nests it one level down). */
function entriesOf(doc: Doc, section: string): Doc | null {
  const s = doc[section];
  if (!s || typeof s !== 'object') return null;
  if (section === 'Trackers') {
    const nested = (s as Doc).Trackers;
    return nested && typeof nested === 'object' ? (nested as Doc) : (s as Doc);
  }
  return s as Doc;
}

/**
 * The setting a validation message names, as a path into the document: "config:
 * torrent_clients.qbittorrent.url or qbit_url is required" → TorrentClients / qbittorrent /
 * URL. The deepest part that exists wins; null when even the section is not in the document.
 */
export function settingOfMessage(doc: Doc, message: string): SettingPath | null {
  const m = /([a-z][a-z0-9_]*)\.([A-Za-z0-9_.-]+)(?:\s+or\s+([a-z0-9_]+))?/.exec(message.replace(/^.*?config:\s*/, ''));
  if (!m) return null;
  const section = sectionForYAML(doc, m[1]);
  if (!section) return null;
  const parts = m[2].split('.').filter(Boolean);
  const alternatives = m[3] ? [m[3]] : [];
  const path: SettingPath = [section];
  let node: unknown = doc[section];
  if (section === 'Trackers' || section === 'TorrentClients') {
    const entries = entriesOf(doc, section);
    const entry = parts[0] ? findKey(entries, parts[0]) : null;
    if (entry) {
      if (section === 'Trackers' && entries !== doc[section]) path.push('Trackers');
      path.push(entry);
      node = (entries as Doc)[entry];
      parts.shift();
    } else {
      const direct = parts[0] ? findKey(node, parts[0]) : null;
      if (!direct) return path;
    }
  }
  const offered = { ...(entryTemplate(path, message) ?? {}), ...(node && typeof node === 'object' ? (node as Doc) : {}) };
  node = offered;
  for (const want of [parts[0], ...alternatives].filter(Boolean)) {
    const img = /^img_host_(\d+)$/.exec(want);
    const k = findKey(node, FIELD_ALIASES[want] ?? (img ? `Host${img[1]}` : want));
    if (k) return [...path, k];
  }
  return path;
}

/** The address of the settings screen opened at one setting ("torrent_clients", "trackers.AITHER.api_key"). */
export function settingHref(setting: string): string {
  return `#/settings/${encodeURIComponent(setting.trim())}`;
}

/** The setting named in a settings address, or "". */
export function settingOfHash(hash: string): string {
  const m = /^#\/?settings\/(.+)$/.exec(hash);
  if (!m) return '';
  try {
    return decodeURIComponent(m[1]);
  } catch {
    return '';
  }
}

/** A setting's YAML name as a path into the document: a section alone, or down to its field. */
export function settingOfKey(doc: Doc, key: string): SettingPath | null {
  const k = key.trim();
  if (!k) return null;
  if (!k.includes('.')) {
    const section = sectionForYAML(doc, k);
    return section ? [section] : null;
  }
  return settingOfMessage(doc, k);
}

export interface CoreState {
  ready: boolean;
  /** Why the core is off: the validation message, without its "config: " prefix. */
  reason: string;
}

/**
 * Reads a probe answer. The probe is a release method called with no path: a running core
 * answers that the path is missing, a disabled one that the core is unavailable and why.
 */
export function coreStateOf(error: string | undefined): CoreState {
  const e = (error ?? '').trim();
  const m = /core unavailable:\s*(.*)$/s.exec(e);
  if (m) return { ready: false, reason: m[1].replace(/^config:\s*/, '').trim() };
  if (/core not initialized/.test(e)) return { ready: false, reason: 'the settings could not be loaded' };
  return { ready: true, reason: '' };
}

// What a torrent client's missing value is, in the words of the qBittorrent Web UI.
const CLIENT_VALUE_WORDS: Record<string, string> = {
  url: 'Web UI address',
  username: 'Web UI user name',
  password: 'Web UI password',
  watch_folder: 'watch folder',
  linked_folder: 'linked folder',
  jyn_proxy_url: 'proxy address',
};

/**
 * Why the core is off, in words: "torrent_clients.qbittorrent.url or qbit_url is required" →
 * the client has no Web UI address yet. The validation text itself goes under the details.
 */
export function coreReasonText(reason: string): { headline: string; details: string } {
  const r = reason.trim().replace(/^(config:\s*)+/, '');
  if (!r) return { headline: 'The settings are not valid.', details: '' };
  const client = /^torrent_clients\.([^.\s]+)\.([a-z_]+)(?: or [a-z_]+)? is required(.*)$/.exec(r);
  if (client) {
    const what = CLIENT_VALUE_WORDS[client[2]] ?? fieldLabel(client[2]).toLowerCase();
    return { headline: `The torrent client “${client[1]}” has no ${what} yet${client[3].trimEnd()}. Fill it in under Torrent clients, or remove the client.`, details: r };
  }
  const field = /^[a-z_]+\.(?:([^.\s]+)\.)?([a-z0-9_]+) (.+)$/.exec(r);
  if (field) return { headline: `The setting “${fieldLabel(field[2])}”${field[1] ? ` of ${field[1]}` : ''} ${field[3].replace(/\.$/, '')}.`, details: r };
  return { headline: `${r.charAt(0).toUpperCase()}${r.slice(1).replace(/\.$/, '')}.`, details: '' };
}

/** Reads `path` out of the document, or undefined. */
export function getIn(doc: Doc, path: SettingPath): unknown {
  let node: unknown = doc;
  for (const k of path) {
    if (!node || typeof node !== 'object') return undefined;
    node = (node as Doc)[k];
  }
  return node;
}

/** A copy of the document with `path` set; the objects along the path are copied, the rest shared. */
export function setIn(doc: Doc, path: SettingPath, value: unknown): Doc {
  if (path.length === 0) return doc;
  const [head, ...rest] = path;
  const child = doc[head];
  const next = rest.length === 0 ? value : setIn(child && typeof child === 'object' && !Array.isArray(child) ? (child as Doc) : {}, rest, value);
  return { ...doc, [head]: next };
}

export function pathKey(path: SettingPath): string {
  return path.join('.');
}

/** A testid-safe spelling of a path: "setting-TorrentClients-qbittorrent-QbitURL". */
export function settingTestId(path: SettingPath): string {
  return `setting-${path.map((p) => p.replace(/[^A-Za-z0-9_]/g, '_')).join('-')}`;
}

/** A typed value read back from its input: numbers must be numbers, lists are one entry a line. */
export function parseFieldInput(previous: unknown, text: string): { value: unknown } | { error: string } {
  if (typeof previous === 'number') {
    const t = text.trim();
    if (!/^-?\d+(\.\d+)?$/.test(t)) return { error: 'must be a number' };
    const n = Number(t);
    if (Number.isInteger(previous) && !Number.isInteger(n)) return { error: 'must be a whole number' };
    return { value: n };
  }
  if (Array.isArray(previous)) {
    return { value: text.split('\n').map((l) => l.trim()).filter((l) => l !== '') };
  }
  return { value: text };
}

/** What a set secret reads as in the JSON editor; saving puts the stored value back. */
export const HIDDEN_SECRET = '(hidden)';

/**
 * A copy with every set secret replaced by HIDDEN_SECRET, for showing a section as JSON; `path` is
 * where the value lies in the settings, `sealed` the program's list of sealed fields.
 */
export function hideSecrets(value: unknown, path: SettingPath = [], sealed: readonly string[] = []): unknown {
  if (Array.isArray(value)) return value.map((v) => hideSecrets(v, path, sealed));
  if (value && typeof value === 'object') {
    const out: Doc = {};
    for (const [k, v] of Object.entries(value as Doc)) out[k] = hideSecrets(v, [...path, k], sealed);
    return out;
  }
  return typeof value === 'string' && value !== '' && path.length > 0 && isSecretSetting(path, sealed) ? HIDDEN_SECRET : value;
}

/** The edited JSON with each HIDDEN_SECRET left in place swapped back for the value it hid. */
export function restoreSecrets(edited: unknown, original: unknown): unknown {
  if (edited === HIDDEN_SECRET) return typeof original === 'string' ? original : '';
  if (Array.isArray(edited)) return edited.map((v, i) => restoreSecrets(v, Array.isArray(original) ? original[i] : undefined));
  if (edited && typeof edited === 'object') {
    const orig = original && typeof original === 'object' && !Array.isArray(original) ? (original as Doc) : {};
    const out: Doc = {};
    for (const [k, v] of Object.entries(edited as Doc)) out[k] = restoreSecrets(v, orig[k]);
    return out;
  }
  return edited;
}

/**
 * The document with the values the program stored behind the screen's back (a tracker's
 * refreshed token) taken from a fresh copy, so that saving the screen does not put the old ones
 * back; every other edit stays.
 */
export function takeStoredValues(doc: Doc, fresh: Doc, paths: unknown): Doc {
  if (!Array.isArray(paths)) return doc;
  let out = doc;
  for (const p of paths) {
    if (!Array.isArray(p) || p.length === 0 || !p.every((k) => typeof k === 'string')) continue;
    const value = getIn(fresh, p as SettingPath);
    if (value !== undefined) out = setIn(out, p as SettingPath, value);
  }
  return out;
}
