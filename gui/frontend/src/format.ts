// Small pure helpers shared by the screens.

export const LOG_LEVELS = ['error', 'warn', 'info', 'debug', 'trace'] as const;
export type LogLevel = (typeof LOG_LEVELS)[number];

export interface LogEntry {
  id: number;
  time: string;
  level: string;
  message: string;
}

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

/** An RFC 3339 time as local date and time to the minute; empty or zero times as "". */
export function formatTime(text: string | null | undefined): string {
  if (!text || text.startsWith('0001-01-01')) return '';
  const d = new Date(text);
  if (Number.isNaN(d.getTime())) return text;
  const pad = (x: number) => String(x).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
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

/** The settings section a validation message names ("trackers.ptp.api_key: ..." → "trackers"). */
export function sectionOfError(message: string, sections: string[]): string | null {
  let best: string | null = null;
  for (const name of sections) {
    const re = new RegExp(`(^|[^a-z0-9_])${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}([^a-z0-9_]|$)`);
    if (re.test(message) && (best === null || name.length > best.length)) best = name;
  }
  return best;
}
