// One tracker's duplicate search as the user must read it. A search that failed (the site
// answered 500, 404, or JSON without its list) found nothing because it looked at nothing: it is
// a failure, never "no duplicates found".

import { collapseErrorChain } from '../../words/errors';
import { isJobFinished, type DupeCheckSnapshot, type DupeTrackerState } from '../../bridge/jobs';

/** What the last finished duplicate check said, per tracker; a tracker it does not name was not searched. */
export interface DupeCheckOutcome {
  /** Trackers the check searched, whether it found possible duplicates or none. */
  searched: string[];
  /** Trackers whose search failed: the release may be there unseen. */
  failed: string[];
  /** Trackers whose search found possible duplicates. */
  hits: string[];
  /** Trackers the check passed over, with why ("missing valid AR cookies"). */
  skipped: Array<{ tracker: string; reason: string }>;
}

export interface DupeHit {
  Name: string;
  Link: string;
  SizeText: string;
  Type: string;
  Res: string;
}

export type DupeKind = 'pending' | 'failed' | 'skipped' | 'hits' | 'clear';

export interface DupeOutcome {
  kind: DupeKind;
  /** What the row says: "The search failed: AITHER search failed (status=503)". */
  text: string;
  hits: DupeHit[];
}

interface ResultShape {
  Filtered?: unknown;
  Error?: unknown;
  Notes?: unknown;
  Skipped?: unknown;
  SkipReason?: unknown;
  Status?: unknown;
}

function str(v: unknown): string {
  return typeof v === 'string' ? v.trim() : '';
}

/** The filtered hits of one tracker's result, as far as the result carries them. */
export function dupeHits(result: unknown): DupeHit[] {
  const list = (result as ResultShape | null | undefined)?.Filtered;
  return Array.isArray(list) ? list.filter((d): d is DupeHit => !!d && typeof (d as DupeHit).Name === 'string') : [];
}

// Older programs turned a refused answer into an empty result with a note saying so.
const FAILED_NOTE = /search failed|status[ =]\d{3}|no data list/i;

/** Why a tracker's search failed, or "" when it did not. */
export function dupeFailure(t: Pick<DupeTrackerState, 'status' | 'message' | 'result'>): string {
  const r = (t.result ?? {}) as ResultShape;
  const status = str(t.status).toLowerCase();
  const err = str(r.Error);
  if (err) return err;
  if (/fail|error/.test(status) || /fail|error/i.test(str(r.Status))) return str(t.message) || 'the search failed';
  const notes = Array.isArray(r.Notes) ? r.Notes.map(str) : [];
  return notes.find((n) => FAILED_NOTE.test(n)) ?? '';
}

export function dupeOutcome(t: DupeTrackerState): DupeOutcome {
  const hits = dupeHits(t.result);
  const failure = dupeFailure(t);
  if (failure) return { kind: 'failed', text: `The search failed: ${collapseErrorChain(failure).headline}`, hits };
  const r = (t.result ?? {}) as ResultShape;
  if (r.Skipped === true || str(t.status).toLowerCase() === 'skipped') return { kind: 'skipped', text: `Not searched: ${str(r.SkipReason) || str(t.message) || 'skipped'}`, hits };
  if (!isJobFinished(t.status) && !/^(completed|failed|skipped|canceled)$/i.test(str(t.status))) return { kind: 'pending', text: 'Searching…', hits };
  if (str(t.status).toLowerCase() === 'canceled') return { kind: 'failed', text: 'The search was canceled', hits };
  if (hits.length > 0) return { kind: 'hits', text: `${hits.length} possible duplicate${hits.length === 1 ? '' : 's'}`, hits };
  return { kind: 'clear', text: 'No duplicate found', hits };
}

/** The trackers of a check whose search failed: an upload there cannot be known not to be a duplicate. */
export function failedDupeTrackers(snap: DupeCheckSnapshot | null): string[] {
  return (snap?.trackers ?? []).filter((t) => dupeOutcome(t).kind === 'failed').map((t) => t.tracker);
}

/** The trackers of a check where the release may already be: they found possible duplicates. */
export function dupeTrackersWithHits(snap: DupeCheckSnapshot | null): string[] {
  return (snap?.trackers ?? []).filter((t) => dupeOutcome(t).kind === 'hits').map((t) => t.tracker);
}

/**
 * What a finished check says of each of its trackers, for the upload's confirmation: searched
 * (with or without possible duplicates), failed, or not searched and why.
 */
export function dupeCheckOutcome(snap: DupeCheckSnapshot): DupeCheckOutcome {
  const out: DupeCheckOutcome = { searched: [], failed: [], hits: [], skipped: [] };
  for (const t of snap.trackers ?? []) {
    const o = dupeOutcome(t);
    if (o.kind === 'clear' || o.kind === 'hits') out.searched.push(t.tracker);
    if (o.kind === 'hits') out.hits.push(t.tracker);
    else if (o.kind === 'failed') out.failed.push(t.tracker);
    else if (o.kind === 'skipped') out.skipped.push({ tracker: t.tracker, reason: o.text.replace(/^Not searched: /, '') });
  }
  return out;
}

/** What the finished check found, in one line for the step list. */
export function dupeNote(snap: DupeCheckSnapshot): string {
  if (!isJobFinished(snap.status)) return `Checking ${snap.completedCount} of ${snap.totalCount} trackers…`;
  const rows = snap.trackers ?? [];
  const withHits = dupeTrackersWithHits(snap);
  const failed = failedDupeTrackers(snap);
  const parts: string[] = [];
  if (failed.length > 0) parts.push(`search failed on ${failed.join(', ')}`);
  if (withHits.length > 0) parts.push(`possible duplicates on ${withHits.join(', ')}`);
  const skipped = rows.filter((t) => dupeOutcome(t).kind === 'skipped').map((t) => t.tracker);
  if (parts.length === 0 && rows.length > skipped.length) parts.push('no duplicates found');
  // A tracker that was not searched is named, so "no duplicates" is not read as covering it.
  if (skipped.length > 0) parts.push(`not searched on ${skipped.join(', ')}`);
  if (parts.length === 0) parts.push(collapseErrorChain(snap.error).headline || 'nothing was searched');
  const s = parts.join('; ');
  return s.charAt(0).toUpperCase() + s.slice(1);
}

/** A step state for the check: any failed search fails the step. */
export function dupeStepState(snap: DupeCheckSnapshot): 'running' | 'done' | 'failed' {
  if (!isJobFinished(snap.status)) return 'running';
  if (failedDupeTrackers(snap).length > 0) return 'failed';
  return snap.status.trim().toLowerCase() === 'completed' ? 'done' : 'failed';
}
