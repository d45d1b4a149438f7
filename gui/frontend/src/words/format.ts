// Small pure helpers shared by the screens.

import type { LogEntry, ScreenshotImage } from '../bridge/types';

export const LOG_LEVELS = ['error', 'warn', 'info', 'debug', 'trace'] as const;
export type LogLevel = (typeof LOG_LEVELS)[number];

/** Entries at the chosen level or more severe, whose message contains none of the exclusions. */
export function filterLog(entries: LogEntry[], level: LogLevel, exclusions: string[]): LogEntry[] {
  const max = LOG_LEVELS.indexOf(level);
  const needles = exclusions.map((e) => e.trim()).filter((e) => e !== '');
  return entries.filter((e) => {
    const rank = LOG_LEVELS.indexOf(e.level as LogLevel);
    if (rank < 0 || rank > max) return false;
    return !needles.some((n) => e.message.includes(n));
  });
}

/** Appends live entries to a bounded list, dropping repeats by id and the oldest beyond max. */
export function appendLog(list: LogEntry[], more: LogEntry[], max: number): LogEntry[] {
  const seen = new Set(list.map((e) => e.id));
  const merged = list.concat(more.filter((e) => !seen.has(e.id)));
  return merged.length > max ? merged.slice(merged.length - max) : merged;
}

export function formatBytes(n: number): string {
  if (!Number.isFinite(n) || n < 0) return '';
  const units = ['B', 'KiB', 'MiB', 'GiB', 'TiB'];
  let v = n;
  let i = 0;
  while (v >= 1024 && i < units.length - 1) {
    v /= 1024;
    i++;
  }
  return i === 0 ? `${v} B` : `${v.toFixed(v < 10 ? 2 : 1)} ${units[i]}`;
}

/** An RFC 3339 time as local date and time to the minute (or the second); empty or zero times as "". */
export function formatTime(text: string | null | undefined, seconds = false): string {
  if (!text || text.startsWith('0001-01-01')) return '';
  const d = new Date(text);
  if (Number.isNaN(d.getTime())) return text;
  const pad = (x: number) => String(x).padStart(2, '0');
  const minute = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
  return seconds ? `${minute}:${pad(d.getSeconds())}` : minute;
}

/** Entries whose line contains the typed text, without regard to case; all when it is blank. */
export function searchLog(entries: LogEntry[], text: string): LogEntry[] {
  const needle = text.trim().toLowerCase();
  if (!needle) return entries;
  return entries.filter((e) => e.message.toLowerCase().includes(needle) || e.level.toLowerCase() === needle);
}

/** One log line as text, as copied: time to the second, level, message. */
export function logLineText(e: LogEntry): string {
  return `${formatTime(e.time, true)} ${e.level.toUpperCase()} ${e.message}`;
}

/** A run of consecutive lines from one part of the program ("endpoints: ..."), or one line. */
export type LogRow = { kind: 'line'; entry: LogEntry } | { kind: 'run'; prefix: string; entries: LogEntry[] };

function prefixOf(message: string): string {
  const m = /^([a-z][a-z0-9_.-]*):\s/i.exec(message);
  return m ? m[1] : '';
}

/**
 * Folds runs of at least `min` consecutive lines with the same prefix into one row, so dozens of
 * start-up lines of one part do not fill the view. The run at the end is the live one and stays
 * open, and lines of warn or error level are never folded away.
 */
export function groupLogRuns(entries: LogEntry[], min: number): LogRow[] {
  const rows: LogRow[] = [];
  let i = 0;
  while (i < entries.length) {
    const p = prefixOf(entries[i].message);
    let j = i;
    const quiet = (e: LogEntry) => e.level !== 'error' && e.level !== 'warn';
    if (p && quiet(entries[i])) while (j + 1 < entries.length && prefixOf(entries[j + 1].message) === p && quiet(entries[j + 1])) j++;
    if (j - i + 1 >= min && j + 1 < entries.length) rows.push({ kind: 'run', prefix: p, entries: entries.slice(i, j + 1) });
    else for (let k = i; k <= j; k++) rows.push({ kind: 'line', entry: entries[k] });
    i = j + 1;
  }
  return rows;
}

/** Splits a settings document into its top-level sections as editable JSON texts. */
export function splitSections(doc: Record<string, unknown>): Array<{ name: string; text: string }> {
  return Object.keys(doc).map((name) => ({ name, text: JSON.stringify(doc[name], null, 2) }));
}

/** Joins edited sections back into one document; names the first section that is not JSON. */
export function joinSections(
  sections: Array<{ name: string; text: string }>,
): { doc: Record<string, unknown> } | { badSection: string; error: string } {
  const doc: Record<string, unknown> = {};
  for (const s of sections) {
    try {
      doc[s.name] = JSON.parse(s.text);
    } catch (err) {
      return { badSection: s.name, error: err instanceof Error ? err.message : String(err) };
    }
  }
  return { doc };
}

/** "TorrentClients" → "torrent_clients": validation messages name sections by their YAML keys. */
export function snakeCase(name: string): string {
  return name.replace(/([a-z0-9])([A-Z])/g, '$1_$2').replace(/([A-Z]+)([A-Z][a-z])/g, '$1_$2').toLowerCase();
}

/** The settings section a validation message names ("trackers.ptp.api_key: ..." → "trackers"). */
export function sectionOfError(message: string, sections: string[]): string | null {
  let best: string | null = null;
  let bestLen = 0;
  for (const name of sections) {
    for (const form of new Set([name, snakeCase(name)])) {
      const re = new RegExp(`(^|[^A-Za-z0-9_])${form.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}([^A-Za-z0-9_]|$)`);
      if (re.test(message) && form.length > bestLen) {
        best = name;
        bestLen = form.length;
      }
    }
  }
  return best;
}

/** Seconds into a video as "H:MM:SS.mmm" ("M:SS.mmm" under an hour); negatives and non-numbers as "". */
export function formatTimestamp(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return '';
  const ms = Math.round(seconds * 1000);
  const h = Math.floor(ms / 3_600_000);
  const m = Math.floor((ms % 3_600_000) / 60_000);
  const s = Math.floor((ms % 60_000) / 1000);
  const frac = String(ms % 1000).padStart(3, '0');
  const ss = `${String(s).padStart(2, '0')}.${frac}`;
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`;
}

/** Parses "1:02:03.5", "62:03" or "3723.5" into seconds; null for anything else. */
export function parseTimestamp(text: string): number | null {
  const t = text.trim();
  if (!/^\d+(:\d{1,2}){0,2}(\.\d+)?$/.test(t)) return null;
  const [whole, frac = ''] = t.split('.');
  const parts = whole.split(':').map(Number);
  if (parts.slice(1).some((p) => p >= 60)) return null;
  let secs = 0;
  for (const p of parts) secs = secs * 60 + p;
  return frac ? secs + Number(`0.${frac}`) : secs;
}

/** A duration in seconds as "1 h 02 min" or "42 min 07 s". */
export function formatDuration(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return '';
  const s = Math.round(seconds);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (h > 0) return `${h} h ${String(m).padStart(2, '0')} min`;
  return `${m} min ${String(s % 60).padStart(2, '0')} s`;
}

/** Evenly spread capture points for a video, avoiding the first and last 5 %. */
export function spreadTimestamps(duration: number, count: number): number[] {
  if (!Number.isFinite(duration) || duration <= 0 || count <= 0) return [];
  const start = duration * 0.05;
  const span = duration * 0.9;
  return Array.from({ length: count }, (_, i) => Math.round((start + (span * (i + 0.5)) / count) * 1000) / 1000);
}

/** BBCode for uploaded images: each thumbnail linked to its page, one a line; raw links when no thumbnail. */
export function imageLinksBBCode(links: Array<{ ImgURL: string; RawURL: string; WebURL: string }>): string {
  const out: string[] = [];
  for (const l of links) {
    const img = (l.ImgURL || l.RawURL).trim();
    const page = (l.WebURL || l.RawURL).trim();
    if (!img) continue;
    out.push(page ? `[url=${page}][img]${img}[/img][/url]` : `[img]${img}[/img]`);
  }
  return out.join('\n');
}

/** What a card says of its frame: time and frame captured, then the size and file size when they are known. */
export function shotFacts(img: Pick<ScreenshotImage, 'TimestampSeconds' | 'Width' | 'Height' | 'SizeBytes' | 'Host' | 'FrameNumber'>): string {
  const parts = [formatTimestamp(img.TimestampSeconds)];
  if ((img.FrameNumber ?? 0) > 0) parts.push(`frame ${img.FrameNumber}`);
  if (img.Width > 0 && img.Height > 0) parts.push(`${img.Width}×${img.Height}`);
  if (img.SizeBytes > 0) parts.push(formatBytes(img.SizeBytes));
  if (img.Host) parts.push(img.Host);
  return parts.join(' · ');
}

/** Where a capture landed elsewhere than asked, in words; "" when it is the frame asked for. */
export function shotMovedNote(img: Pick<ScreenshotImage, 'TimestampSeconds' | 'RequestedSeconds'>): string {
  const asked = img.RequestedSeconds ?? 0;
  if (asked <= 0) return '';
  return `Asked for ${formatTimestamp(asked)}: the capture moved to the nearest key frame, at ${formatTimestamp(img.TimestampSeconds)}.`;
}

/**
 * Where a group of image links may be used, in words: the program keeps links shared by every
 * tracker ("global") apart from those made for one tracker ("tracker:AITHER").
 */
export function scopeWords(scope: string | null | undefined): string {
  const s = (scope ?? '').trim();
  const tracker = /^tracker:(.+)$/i.exec(s)?.[1]?.trim();
  if (tracker) return `For ${tracker.toUpperCase()} only`;
  return !s || s.toLowerCase() === 'global' ? 'For every tracker' : s;
}
