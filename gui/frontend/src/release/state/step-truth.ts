// What each step of the release shows: the program's answer (GetReleaseSteps), drawn as it is.
// The program keeps every result with the key of what it was made from, so it alone knows
// whether a result still fits; the page adds only its own calls just started, shown running
// until the program's answer catches up with them.

import { NOT_RUNNING } from '../../bridge/bridge';
import { DRY_RUN_CANCELED } from './dryrun-cancel';
import { samePath } from './progress';
import { STEPS, freshBoard, updateStep, visibleSteps, type StepBoard, type StepId, type StepInfo } from './steps';
import type { DupeOutcome, ReleaseSteps, ReleaseStepState } from '../../bridge/types';
import { uploadGate, waitingStepNote, type DupeCheckOutcome, type UploadFacts, type UploadGate } from './upload-gate';

/** A call this page started for a step: running at once, until the answer says running or ended. */
export interface PendingCall {
  note: string;
  /** How many answers had been asked for when the call ended; null while it runs. */
  endedAt: number | null;
}

export type PendingCalls = Partial<Record<StepId, PendingCall>>;

const KNOWN = new Set<string>(STEPS.map((s) => s.id));

function isStep(id: string): id is StepId {
  return id !== 'open' && KNOWN.has(id);
}

/** The step as the program answered it; null when the answer has none (or there is no answer). */
export function answeredStep(answer: ReleaseSteps | null | undefined, id: StepId): ReleaseStepState | null {
  return (answer?.Steps ?? []).find((s) => s?.Step === id) ?? null;
}

/** The steps shown: those of the answer's disc, else of the disc found at Open. */
export function shownSteps(answer: ReleaseSteps | null | undefined, disc: string): StepId[] {
  return visibleSteps(answer ? answer.Disc : disc);
}

/**
 * The board the step list, the status line, Next and the upload gate draw: Open as the page left
 * it, every other step as answered, a call of this page still unanswered as running. `waitingFor`
 * names the upload of another tab this one waits for: its step says so.
 */
export function viewBoard(answer: ReleaseSteps | null, open: StepInfo, pending: PendingCalls = {}, waitingFor: readonly string[] | null = null, programUp = true): StepBoard {
  let b = updateStep(freshBoard(), 'open', open.state, open.note);
  for (const s of answer?.Steps ?? []) {
    if (!s || !isStep(s.Step)) continue;
    const c = canceledRun(s);
    b = c ? updateStep(b, s.Step, 'canceled', c) : updateStep(b, s.Step, s.State, s.Note ?? '');
  }
  for (const [id, p] of Object.entries(pending) as Array<[StepId, PendingCall | undefined]>) {
    if (p && b[id].state !== 'running') b = updateStep(b, id, 'running', p.note);
  }
  if (waitingFor && waitingFor.length > 0 && b.upload.state === 'running') b = updateStep(b, 'upload', 'running', waitingStepNote(waitingFor, b.upload.note));
  // Nothing runs in a program that stopped; the last answer's "running" is not to be believed.
  if (!programUp) for (const id of Object.keys(b) as StepId[]) if (b[id].state === 'running') b = updateStep(b, id, 'failed', NOT_RUNNING);
  return b;
}

// A run ended by Cancel fails with the cancellation's own words ("context canceled"), or with
// the dry run's own sentence for it.
const CANCELED_RUN = /\bcontext canceled\b|^Dry run canceled\b/i;

/** What a step a Cancel ended says, in words a user acts on; null for any other step. */
function canceledRun(s: ReleaseStepState): string | null {
  if (s.State !== 'failed' || !CANCELED_RUN.test((s.Note ?? '').trim())) return null;
  return s.Step === 'dryrun' ? DRY_RUN_CANCELED : 'Canceled: run it again to finish it.';
}

/** The calls with one started (or still running) for a step; the same calls when it says nothing new. */
export function pendingStarted(pending: PendingCalls, step: StepId, note: string): PendingCalls {
  const cur = pending[step];
  if (cur && cur.endedAt === null && cur.note === note) return pending;
  return { ...pending, [step]: { note, endedAt: null } };
}

/** The calls once a step's call ended, `asked` answers having been asked for; the same calls when none ran. */
export function pendingEnded(pending: PendingCalls, step: StepId, asked: number): PendingCalls {
  const cur = pending[step];
  if (!cur || cur.endedAt !== null) return pending;
  return { ...pending, [step]: { note: cur.note, endedAt: asked } };
}

/**
 * The page's calls still to show once an answer asked for as the `asked`-th has come: a call the
 * answer shows running is the program's now, and so is one that ended before the answer was asked for.
 */
export function pendingAfterAnswer(pending: PendingCalls, answer: ReleaseSteps, asked: number): PendingCalls {
  let out = pending;
  for (const [id, p] of Object.entries(pending) as Array<[StepId, PendingCall | undefined]>) {
    if (!p) continue;
    const ended = p.endedAt !== null && asked > p.endedAt;
    if (ended || answeredStep(answer, id)?.State === 'running') {
      if (out === pending) out = { ...pending };
      delete out[id];
    }
  }
  return out;
}

/** The duplicate check the answer stands on, as the upload's gate reads it; null when none stands. */
export function dupeOutcomeOf(d: DupeOutcome | null | undefined): DupeCheckOutcome | null {
  if (!d) return null;
  return {
    searched: [...(d.Searched ?? [])],
    failed: [...(d.Failed ?? [])],
    hits: [...(d.Hits ?? [])],
    skipped: (d.Skipped ?? []).map((s) => ({ tracker: s.Tracker, reason: s.Reason })),
  };
}

const OPENED: StepInfo = { state: 'done', note: '' };

/** The upload's gate as the program's answer for these trackers has it. */
export function answerGate(answer: ReleaseSteps, trackers: string[], uploadedBefore: string[], facts: UploadFacts): UploadGate {
  return uploadGate(viewBoard(answer, OPENED), trackers, dupeOutcomeOf(answer.Dupes), uploadedBefore, facts);
}

/**
 * When the descriptions shown are to be built again without being asked: only while the program
 * says what they were built from changed. The key names the change, not the result: a build that
 * cannot mend it (an earlier step to be made again first) is not started again and again.
 * "" while they stand.
 */
export function descriptionRebuildKey(answer: ReleaseSteps | null | undefined, trackersKey: string): string {
  const d = answeredStep(answer, 'description');
  return d?.State === 'stale' ? `${d.Changed}|${trackersKey}` : '';
}

/** What of the answer the stored record of the release follows: a result made, gone, or an upload begun or ended. */
export function storedSignature(answer: ReleaseSteps | null | undefined): string {
  if (!answer) return '';
  return JSON.stringify([(answer.Steps ?? []).map((s) => [s.Step, s.State, s.MadeAt]), answer.UploadRunning ?? []]);
}

/** Whether a release:steps event speaks of the release at `path` ("" speaks of every one). */
export function eventConcerns(payload: unknown, path: string): boolean {
  if (!path || !payload || typeof payload !== 'object') return false;
  const p = (payload as { SourcePath?: unknown }).SourcePath;
  return typeof p === 'string' && samePath(p, path);
}
