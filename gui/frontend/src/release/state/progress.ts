// Progress that arrives as events: analyser lines, upload/hash progress per tracker, and job
// snapshots that race with the snapshot fetched after a start.

import { isJobFinished } from '../../bridge/jobs';
import { clientFailure } from '../../words/plain';
import { realTimers, type Timers } from '../../util/timers';
import type { BDInfoLine, ClientInjection, DVDMenuCaptureSnapshot, UploadProgressUpdate } from '../../bridge/types';

function normalisePath(p: string): string {
  const t = p.trim().replace(/\/{2,}/g, '/');
  return t.length > 1 ? t.replace(/\/+$/, '') : t;
}

/**
 * Progress events carry no job id: every window gets them all, so each screen keeps its own
 * path's. The back end may spell the path a little differently (a trailing slash, doubled
 * separators); an event without a path is taken as ours.
 */
export function samePath(eventPath: string | undefined, path: string): boolean {
  const p = normalisePath(eventPath ?? '');
  return p === '' || p === normalisePath(path);
}

/** Appends analyser lines, keeping the newest max. */
export function appendLines(list: string[], more: string[], max: number): string[] {
  if (more.length === 0) return list;
  const merged = list.concat(more);
  return merged.length > max ? merged.slice(merged.length - max) : merged;
}

/** The analyser lines of one path out of a batch of bdinfo:progress payloads. */
export function linesFor(batch: unknown[], path: string): string[] {
  const out: string[] = [];
  for (const p of batch) {
    const e = p as Partial<BDInfoLine> | null;
    if (!e || typeof e.line !== 'string' || !samePath(e.path, path)) continue;
    out.push(e.line);
  }
  return out;
}

export interface TrackerProgress {
  tracker: string;
  task: string;
  status: string;
  message: string;
  percent: number;
  completedPieces: number;
  totalPieces: number;
  hashRateMiB: number;
}

/** Latest upload progress per tracker ("" for updates that name none), in first-seen order. */
export type ProgressTable = TrackerProgress[];

export function clampPercent(n: unknown): number {
  const v = typeof n === 'number' && Number.isFinite(n) ? n : 0;
  return Math.max(0, Math.min(100, Math.round(v)));
}

/** Merges one upload:progress update; updates of other releases are ignored. */
export function mergeUploadProgress(table: ProgressTable, update: unknown, path: string): ProgressTable {
  const u = update as Partial<UploadProgressUpdate> | null;
  if (!u || typeof u !== 'object' || !samePath(u.sourcePath, path)) return table;
  const tracker = (u.tracker ?? '').trim().toUpperCase();
  const i = table.findIndex((t) => t.tracker === tracker);
  const prev = i >= 0 ? table[i] : null;
  const row: TrackerProgress = {
    tracker,
    task: (u.task ?? '').trim() || prev?.task || '',
    status: (u.status ?? '').trim() || prev?.status || '',
    // An update without a message keeps the last one the user saw.
    message: (u.message ?? '').trim() || prev?.message || '',
    percent: clampPercent(u.percent),
    completedPieces: typeof u.completedPieces === 'number' ? u.completedPieces : 0,
    totalPieces: typeof u.totalPieces === 'number' ? u.totalPieces : 0,
    hashRateMiB: typeof u.hashRateMiB === 'number' && Number.isFinite(u.hashRateMiB) ? u.hashRateMiB : 0,
  };
  const next = table.slice();
  if (i >= 0) next[i] = row;
  else next.push(row);
  return next;
}

const RANK_QUEUED = 0;
const RANK_RUNNING = 1;
const RANK_DONE = 2;

function statusRank(status: string | undefined): number {
  if (isJobFinished(status)) return RANK_DONE;
  return (status ?? '').trim().toLowerCase() === 'queued' ? RANK_QUEUED : RANK_RUNNING;
}

function menuWork(s: DVDMenuCaptureSnapshot): number {
  return (s.discoveredMenus ?? 0) + (s.visitedStates ?? 0) + (s.visitedButtons ?? 0) + (s.capturedCount ?? 0);
}

/**
 * Keeps the newer of two DVD-menu snapshots of the job being followed. Events and the fetched
 * snapshot can arrive in either order; a job never goes back in status or in work done.
 */
export function newerMenuSnapshot(cur: DVDMenuCaptureSnapshot | null, next: unknown, jobId: string): DVDMenuCaptureSnapshot | null {
  const n = next as DVDMenuCaptureSnapshot | null;
  if (!n || typeof n !== 'object' || n.jobID !== jobId) return cur;
  if (!cur || cur.jobID !== jobId) return n;
  const rc = statusRank(cur.status);
  const rn = statusRank(n.status);
  if (rn < rc) return cur;
  if (rn === rc && rn !== RANK_DONE && menuWork(n) < menuWork(cur)) return cur;
  return n;
}

export type { Timers } from '../../util/timers';

/**
 * Collects items and hands them over at most once per interval: the first item of a quiet
 * period flushes at once, later ones wait for the window to end. Nothing is dropped.
 */
export function createBatcher<T>(flush: (items: T[]) => void, intervalMs: number, timers: Timers = realTimers, now: () => number = Date.now) {
  let pending: T[] = [];
  let handle: unknown = null;
  let last = -Infinity;
  const fire = () => {
    handle = null;
    last = now();
    const items = pending;
    pending = [];
    if (items.length > 0) flush(items);
  };
  return {
    push(item: T) {
      pending.push(item);
      if (handle !== null) return;
      const wait = last + intervalMs - now();
      if (wait <= 0) fire();
      else handle = timers.set(fire, wait);
    },
    /** Delivers what is pending now, e.g. when the call that caused the events has returned. */
    drain() {
      if (handle !== null) timers.clear(handle);
      fire();
    },
    cancel() {
      if (handle !== null) timers.clear(handle);
      handle = null;
      pending = [];
    },
  };
}

/** Wraps calls so that only the answer of the latest one is delivered (typing-driven previews). */
export function latestOnly<A extends unknown[], R>(fn: (...args: A) => Promise<R>) {
  let seq = 0;
  return async (...args: A): Promise<{ current: boolean; value: R }> => {
    const mine = ++seq;
    const value = await fn(...args);
    return { current: mine === seq, value };
  };
}

/** The torrent clients' answers per tracker ("" for an injection that names none). */
export type ClientAnswers = Record<string, ClientInjection[]>;

const INJECTION_TASK = 'client_injection';

/**
 * Keeps the clients' answers of the injection updates of one release. A program that does not
 * report them says only that the injection completed or failed: that stands as "added" or
 * "error" with its message.
 */
export function mergeClientAnswers(table: ClientAnswers, update: unknown, path: string): ClientAnswers {
  const u = update as Partial<UploadProgressUpdate> | null;
  if (!u || typeof u !== 'object' || !samePath(u.sourcePath, path)) return table;
  if ((u.task ?? '').trim().toLowerCase() !== INJECTION_TASK) return table;
  const tracker = (u.tracker ?? '').trim().toUpperCase();
  const status = (u.status ?? '').trim().toLowerCase();
  let answers: ClientInjection[] | null = null;
  if (Array.isArray(u.clients) && u.clients.length > 0) answers = u.clients;
  else if (status === 'completed') answers = [{ Client: '', State: 'added', Message: '' }];
  else if (status === 'failed') answers = [{ Client: '', State: 'error', Message: (u.message ?? '').trim() }];
  if (!answers) return table;
  return { ...table, [tracker]: answers };
}

// An answer that is a whole sentence of its own, naming the client and what it now holds ("not
// seeded on LDU: qBittorrent holds this torrent for AITHER only", "qBittorrent cannot find the
// files at …"): shown as it is, with no client name before it.
const SENTENCE = /^\s*(?:not seeded on |qBittorrent )/;

/** Whether a client's answer is such a sentence. */
export function clientSentence(message: string | undefined): boolean {
  return SENTENCE.test(message ?? '');
}

const CLIENT_STATES: Record<string, string> = {
  added: 'took the torrent',
  checking: 'is checking the files',
  seeding: 'is seeding',
  error: 'reports an error',
  held: 'already holds this torrent under another tracker',
};

/**
 * "qb is checking the files (save path /data/films)", "qb reports an error: it could not be
 * reached at 127.0.0.1:8080 (connection refused); check …". An error is said in words; the
 * client's own text is for the details.
 */
export function clientAnswerText(c: ClientInjection): string {
  // A client's name is shown as the settings spell it.
  const who = c.Client.trim() || 'The torrent client';
  const state = (c.State ?? '').trim().toLowerCase();
  const said = CLIENT_STATES[state] ?? `says ${state || 'nothing'}`;
  const own = (c.ClientState ?? '').trim();
  const msg = (c.Message ?? '').trim();
  const extra: string[] = [];
  if (own && own.toLowerCase() !== state) extra.push(own);
  if (c.SavePath) extra.push(`save path ${c.SavePath}`);
  // A client holding the torrent under another tracker says under which in its own words.
  let text: string;
  if (clientSentence(msg)) text = msg;
  else {
    text = state === 'held' && msg ? `${who} ${msg}` : `${who} ${said}`;
    if (msg && state !== 'held') text += `: ${state === 'error' ? clientFailure(msg).headline : msg}`;
  }
  if (extra.length > 0) text += ` (${extra.join(', ')})`;
  return text;
}

/** The client's own text behind an answer said in words; "" when the words are its text. */
export function clientAnswerDetails(c: ClientInjection): string {
  if ((c.State ?? '').trim().toLowerCase() !== 'error') return '';
  return clientFailure(c.Message).details;
}

/**
 * Whether any answer is an error, or a client holds the torrent under another tracker: the
 * tracker's torrent will not seed as it is.
 */
export function clientAnswersFailed(list: ClientInjection[] | undefined): boolean {
  return (list ?? []).some(clientRefused);
}

/** Whether a client's answer is an error, or that it holds the torrent under another tracker. */
export function clientRefused(c: ClientInjection): boolean {
  return ['error', 'held'].includes((c.State ?? '').trim().toLowerCase());
}
