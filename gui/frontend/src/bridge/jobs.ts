// Background jobs (duplicate checks, uploads, DVD-menu captures) report snapshots as events.

import { realTimers, type Timers } from '../util/timers';
import type { ClientInjection } from './types';

export const JOB_END_STATUSES = ['completed', 'completed_with_errors', 'failed', 'canceled'] as const;

export function isJobFinished(status: string | undefined): boolean {
  return JOB_END_STATUSES.includes((status ?? '').trim().toLowerCase() as (typeof JOB_END_STATUSES)[number]);
}

/** A job is running from its first snapshot until one reports an end status. */
export function isJobRunning(snap: { status: string } | null): boolean {
  return snap !== null && !isJobFinished(snap.status);
}

export interface DupeTrackerState {
  tracker: string;
  status: string;
  message: string;
  result?: unknown;
  startedAt: string;
  finishedAt: string;
}

export interface DupeCheckSnapshot {
  jobID: string;
  sourcePath: string;
  status: string;
  trackers: DupeTrackerState[] | null;
  completedCount: number;
  totalCount: number;
  summary?: unknown;
  error: string;
  startedAt: string;
  finishedAt: string;
}

/** Keeps the newer of two snapshots: an event may arrive before or after a fetched snapshot. */
export function newerSnapshot<T extends { status: string; completedCount: number }>(cur: T | null, next: T): T {
  if (!cur) return next;
  if (isJobFinished(cur.status) && !isJobFinished(next.status)) return cur;
  if (!isJobFinished(next.status) && next.completedCount < cur.completedCount) return cur;
  return next;
}

/** Splits a typed tracker list ("ptp, BTN  hdb") into ids, keeping the first spelling of repeats. */
export function parseTrackerList(text: string): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const t of text.split(/[\s,;]+/)) {
    const id = t.trim();
    if (!id || seen.has(id.toUpperCase())) continue;
    seen.add(id.toUpperCase());
    out.push(id);
  }
  return out;
}

export interface UploadTrackerState {
  tracker: string;
  status: string;
  task: string;
  taskStatus: string;
  message: string;
  /** Set when the row ended "uploaded-with-warnings": the later local step that failed. */
  warning?: string;
  /** The site took the upload and its torrent can be handed to the client again. */
  canHandToClient?: boolean;
  /** Where handing it over again would change nothing: what the user can do instead. */
  handOverMend?: string;
  /** What each torrent client answered about this tracker's torrent; null before any answered. */
  clients?: ClientInjection[] | null;
  /** Its upload went out and no answer of the site came: the site may hold it. */
  sentUnanswered?: boolean;
  /**
   * The release group this tracker bans, when that ban refused the upload: it stopped the upload
   * to every tracker of the job, and a retry leaves this one out.
   */
  bannedGroup?: string;
  completedPieces: number;
  totalPieces: number;
  percent: number;
  hashRateMiB: number;
  uploadedCount: number;
}

export interface UploadSnapshot {
  jobID: string;
  /** "queued", "running", "canceling" (cancelled, its run not yet returned), then an end status. */
  status: string;
  currentTask: string;
  currentTaskStatus?: string;
  currentMessage: string;
  currentPercent: number;
  currentCompletedPieces?: number;
  currentTotalPieces?: number;
  /** While the torrent is hashed: the seconds the hashing has left at its pace so far; absent when not known. */
  currentSecondsLeft?: number;
  trackers: UploadTrackerState[] | null;
  failedTrackers: string[] | null;
  uploadedCount: number;
  error: string;
  /** The job was canceled by the program's stop, not by the user. */
  stopped?: boolean;
}

/** A stored upload's torrent handed to the torrent clients again (HandStoredUploadToClient). */
export interface StoredHandOverAnswer {
  recordID: number;
  tracker: string;
  sourcePath: string;
  /** Every client took it: it seeds, or checks the files. Otherwise `words` says why not. */
  took: boolean;
  words: string;
  clients: ClientInjection[] | null;
}

/** A job the user cancelled whose run has not returned yet. */
export function isJobCanceling(status: string | undefined): boolean {
  return (status ?? '').trim().toLowerCase() === 'canceling';
}

/** Whether the upload is hashing its torrent now (which a cancel cannot stop). */
export function uploadIsHashing(snap: UploadSnapshot): boolean {
  const total = snap.currentTotalPieces ?? 0;
  return snap.currentTask === 'torrent' && (snap.currentTaskStatus ?? '').trim().toLowerCase() === 'running' && total > 0 && (snap.currentCompletedPieces ?? 0) < total;
}

/** A time left in rough words: "12 s", "4 min", "1 h 05 min". */
export function timeLeftWords(seconds: number): string {
  const s = Math.max(1, Math.ceil(seconds));
  if (s < 60) return `${s} s`;
  if (s < 3600) return `${Math.ceil(s / 60)} min`;
  const m = Math.ceil(s / 60);
  return `${Math.floor(m / 60)} h ${String(m % 60).padStart(2, '0')} min`;
}

/**
 * What a canceling upload waits for. A torrent being hashed is not stopped: the upload ends once
 * its hashing has, and sends nothing. Otherwise the run is stopping now.
 */
export function cancelingNote(snap: UploadSnapshot): string {
  if (!uploadIsHashing(snap)) return 'Canceling…';
  const left = snap.currentSecondsLeft;
  const when = typeof left === 'number' && left >= 0 ? `, in about ${timeLeftWords(left)}` : '';
  const pieces = `${snap.currentCompletedPieces ?? 0} of ${snap.currentTotalPieces ?? 0} pieces hashed`;
  return `Canceling: the torrent is being hashed, which cannot be stopped; the upload ends once the hashing is done${when} (${pieces}). Nothing is sent to the trackers.`;
}

/** The whole job's share done: every tracker's own share, or the current task's before any is known. */
export function uploadOverallPercent(snap: UploadSnapshot): number {
  if (isJobFinished(snap.status)) return 100;
  const trackers = snap.trackers ?? [];
  if (trackers.length === 0) return snap.currentPercent;
  const ended = (st: string) => ['success', 'completed', 'failed', 'canceled'].includes((st ?? '').trim().toLowerCase());
  return trackers.reduce((sum, t) => sum + (ended(t.status) ? 100 : t.percent || 0), 0) / trackers.length;
}

/** Keeps the newer upload snapshot; a finished job never goes back to running. */
export function newerUploadSnapshot(cur: UploadSnapshot | null, next: UploadSnapshot): UploadSnapshot {
  if (cur && cur.jobID === next.jobID && isJobFinished(cur.status) && !isJobFinished(next.status)) return cur;
  return next;
}

/**
 * An upload job as it concerns some of its trackers only: their rows, their failures, and the
 * end it came to for them. A job of other trackers that shares these with the chosen ones is
 * shown so; its error stays with the rows that have it, unless the whole job failed or was
 * canceled.
 */
export function uploadViewFor(snap: UploadSnapshot, trackers: readonly string[]): UploadSnapshot {
  const chosen = new Set(trackers.map((t) => t.trim().toUpperCase()).filter(Boolean));
  const mine = (t: string) => chosen.has(t.trim().toUpperCase());
  const rows = (snap.trackers ?? []).filter((t) => mine(t.tracker));
  const failed = (snap.failedTrackers ?? []).filter(mine);
  let status = snap.status;
  const s = status.trim().toLowerCase();
  if (s === 'completed' || s === 'completed_with_errors') {
    const short = failed.length > 0 || rows.some((t) => !['success', 'completed'].includes(t.status.trim().toLowerCase()));
    status = short ? 'completed_with_errors' : 'completed';
  }
  return { ...snap, status, trackers: rows, failedTrackers: failed.length > 0 ? failed : null, uploadedCount: rows.reduce((n, t) => n + (t.uploadedCount || 0), 0), error: s === 'failed' || s === 'canceled' ? snap.error : '' };
}

/** What following a job needs of the bridge: its events and one snapshot read. */
export interface JobFeed<T> {
  /** Listens to the job's events; returns the function that stops listening. */
  subscribe(fn: (snap: T) => void): () => void;
  /** Reads the job's snapshot. */
  snapshot(): Promise<{ result?: T | null; error?: string }>;
}

/** How long a running job may stay silent before its snapshot is read. */
export const JOB_QUIET_MS = 2000;

export interface JobFollower {
  /** Reads the snapshot now (after a cancel, say) whatever the events did. */
  refresh(): void;
  stop(): void;
}

/**
 * Follows a job by its events and by its snapshot: read once after subscribing (an event sent
 * before the subscription is not lost) and again whenever the events go quiet while the job
 * runs, since an event stream can drop or reconnect. Stops reading once a snapshot says the job
 * ended.
 */
export function followJob<T extends { status: string }>(
  feed: JobFeed<T>,
  onSnapshot: (snap: T) => void,
  onError: (error: string) => void,
  quietMs = JOB_QUIET_MS,
  timers: Timers = realTimers,
): JobFollower {
  let stopped = false;
  let ended = false;
  let handle: unknown = null;
  const arm = () => {
    if (handle !== null) timers.clear(handle);
    handle = stopped || ended ? null : timers.set(read, quietMs);
  };
  const take = (snap: T) => {
    if (stopped || !snap || typeof snap !== 'object') return;
    onSnapshot(snap);
    if (isJobFinished(snap.status)) ended = true;
    arm();
  };
  function read() {
    handle = null;
    void feed.snapshot().then(
      (a) => {
        if (stopped) return;
        // A snapshot beside an error is no job's state (an older program sent an empty one).
        if (a.result && !a.error) take(a.result);
        else {
          if (a.error) onError(a.error);
          arm();
        }
      },
      (err: unknown) => {
        if (stopped) return;
        onError(String(err));
        arm();
      },
    );
  }
  const off = feed.subscribe(take);
  read();
  return {
    refresh() {
      if (stopped) return;
      if (handle !== null) timers.clear(handle);
      read();
    },
    stop() {
      stopped = true;
      if (handle !== null) timers.clear(handle);
      handle = null;
      off();
    },
  };
}

/** The background jobs of a release that a reload or a reopened release finds again. */
export type ReleaseJobKind = 'upload' | 'dupes' | 'menus';

/** Where the job ids are kept: the browser's storage, or any store of the same shape. */
export interface JobStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

const JOB_KEY_PREFIX = 'pomex.job.';

/** A store of this page alone. */
export function memoryStore(): JobStore {
  const m = new Map<string, string>();
  return { getItem: (k) => m.get(k) ?? null, setItem: (k, v) => void m.set(k, v), removeItem: (k) => void m.delete(k) };
}

const fallbackStores: Partial<Record<'local' | 'session', JobStore>> = {};

/**
 * The browser's local storage (kept across tabs and restarts) or session storage (this tab's,
 * kept across a reload); a store of this page alone where it cannot be used.
 */
export function browserStore(kind: 'local' | 'session'): JobStore {
  try {
    const s = kind === 'local' ? globalThis.localStorage : globalThis.sessionStorage;
    if (s) return s;
  } catch {
    // storage refused (a private window, a sandbox)
  }
  return (fallbackStores[kind] ??= memoryStore());
}

/** The browser's local storage; a store of this page alone where it cannot be used. */
export function browserJobStore(): JobStore {
  return browserStore('local');
}

/** One release's key: the path as the user typed it, without trailing or doubled separators. */
export function releaseJobKey(kind: ReleaseJobKind, path: string): string {
  const p = path.trim().replace(/\/{2,}/g, '/');
  return `${JOB_KEY_PREFIX}${kind}:${p.length > 1 ? p.replace(/\/+$/, '') : p}`;
}

/**
 * The trackers a job ran for, as one text: the ids trimmed, upper-cased and sorted ("AITHER,LDU").
 * A duplicate check or an upload belongs to its trackers: with others chosen, it is not theirs.
 */
export function trackerSetKey(trackers: readonly string[]): string {
  return [...new Set(trackers.map((t) => t.trim().toUpperCase()).filter(Boolean))].sort().join(',');
}

// Tracker sets kept per release and kind; the oldest goes first.
export const REMEMBERED_TRACKER_SETS = 16;

type KeptJobs = Record<string, string>;

function keptJobs(store: JobStore, key: string): KeptJobs {
  try {
    const v: unknown = JSON.parse(store.getItem(key) ?? '');
    if (!v || typeof v !== 'object' || Array.isArray(v)) return {};
    return Object.fromEntries(Object.entries(v).filter((e): e is [string, string] => typeof e[1] === 'string' && e[1] !== ''));
  } catch {
    // nothing kept, or an id kept without its trackers: it cannot be told whose it was
    return {};
  }
}

function keepJobs(store: JobStore, key: string, jobs: KeptJobs) {
  if (Object.keys(jobs).length === 0) store.removeItem(key);
  else store.setItem(key, JSON.stringify(jobs));
}

/**
 * Keeps the id of the job last started for a release and its trackers, so that a reload can
 * follow it again. A job of other trackers stays kept under theirs.
 */
export function rememberJob(kind: ReleaseJobKind, path: string, trackers: readonly string[], id: string, store: JobStore = browserJobStore()) {
  if (!path.trim() || !id) return;
  const key = releaseJobKey(kind, path);
  const set = trackerSetKey(trackers);
  try {
    const jobs = keptJobs(store, key);
    delete jobs[set];
    const sets = Object.keys(jobs);
    for (const old of sets.slice(0, Math.max(0, sets.length + 1 - REMEMBERED_TRACKER_SETS))) delete jobs[old];
    jobs[set] = id;
    keepJobs(store, key, jobs);
  } catch {
    // a full store: the job is followed in this page only
  }
}

/** The id of the job last started for a release and exactly these trackers, or null. */
export function rememberedJob(kind: ReleaseJobKind, path: string, trackers: readonly string[], store: JobStore = browserJobStore()): string | null {
  if (!path.trim()) return null;
  try {
    return keptJobs(store, releaseJobKey(kind, path))[trackerSetKey(trackers)] ?? null;
  } catch {
    return null;
  }
}

/** Every job kept for a release, with the trackers it ran for (upper-cased), newest last. */
export function rememberedJobs(kind: ReleaseJobKind, path: string, store: JobStore = browserJobStore()): Array<{ id: string; trackers: string[] }> {
  if (!path.trim()) return [];
  try {
    return Object.entries(keptJobs(store, releaseJobKey(kind, path))).map(([set, id]) => ({ id, trackers: set ? set.split(',') : [] }));
  } catch {
    return [];
  }
}

/**
 * Forgets every job of one kind kept for a release, whatever trackers each ran for: the page
 * cleared what they found (other ids, other settings), so a reload must not bring it back.
 */
export function forgetReleaseJobs(kind: ReleaseJobKind, path: string, store: JobStore = browserJobStore()) {
  if (!path.trim()) return;
  try {
    store.removeItem(releaseJobKey(kind, path));
  } catch {
    // nothing to forget
  }
}

/** Forgets a job the program no longer knows (it was restarted); a newer job's id stays. */
export function forgetJob(kind: ReleaseJobKind, path: string, trackers: readonly string[], id: string, store: JobStore = browserJobStore()) {
  try {
    const key = releaseJobKey(kind, path);
    const jobs = keptJobs(store, key);
    const set = trackerSetKey(trackers);
    if (jobs[set] !== id) return;
    delete jobs[set];
    keepJobs(store, key, jobs);
  } catch {
    // nothing to forget
  }
}
