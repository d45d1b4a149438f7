// The path through one release: its steps in order and the state each one is in. The program
// answers each step's state (step-truth.ts draws it); the step list and the "next step" button
// read this board.

import { isJobFinished, type UploadSnapshot } from '../../bridge/jobs';

export const STEPS = [
  { id: 'open', label: 'Open', hint: 'Pick the release file or folder.' },
  // Before the metadata: a Blu-ray's report, screenshots and name come from its chosen playlists.
  { id: 'playlists', label: 'Playlists', hint: 'Choose the Blu-ray playlists to describe.' },
  { id: 'metadata', label: 'Metadata', hint: 'Look the release up: name, ids, tracker rules.' },
  { id: 'screenshots', label: 'Screenshots', hint: 'Capture frames and pick the final set.' },
  { id: 'menus', label: 'DVD menus', hint: 'Capture or import the disc menus.' },
  { id: 'images', label: 'Images', hint: 'Upload the chosen screenshots to an image host.' },
  { id: 'description', label: 'Description', hint: 'Check and edit the BBCode each tracker gets.' },
  { id: 'dupes', label: 'Duplicates', hint: 'Search the trackers for this release.' },
  { id: 'dryrun', label: 'Dry run', hint: 'See what each tracker would receive. Nothing goes to a tracker; screenshots without links go to the image host.' },
  { id: 'upload', label: 'Upload', hint: 'Send the release to the trackers and the torrent client.' },
] as const;

export type StepId = (typeof STEPS)[number]['id'];
/**
 * A step's state. "warned" is an upload the site took while a later local step failed (the torrent
 * is not in the client): uploaded, not failed, and still something left to do. "canceled" is an
 * upload cancelled before anything was sent: nothing failed, and nothing reached a site.
 * "stale" is an outcome that no longer stands (other ids, other trackers, dropped with the old
 * title's facts): running the step again mends it. "blocked" is a metadata preview whose tracker
 * rules turn the release away: it ran, and what it found stops the upload there.
 */
export type StepState = 'idle' | 'running' | 'done' | 'warned' | 'failed' | 'canceled' | 'stale' | 'blocked';

export const STATE_LABELS: Record<StepState, string> = {
  idle: 'not started',
  running: 'running',
  done: 'done',
  warned: 'uploaded with warnings',
  failed: 'failed',
  canceled: 'canceled',
  stale: 'to run again',
  blocked: 'blocked',
};

export interface StepInfo {
  state: StepState;
  /** One short line about the last outcome ("3 screenshots", the error text). */
  note: string;
}

export type StepBoard = Record<StepId, StepInfo>;

export function freshBoard(): StepBoard {
  const b = {} as StepBoard;
  for (const s of STEPS) b[s.id] = { state: 'idle', note: '' };
  return b;
}

/** The board with one step changed; the same board when nothing changes, so renders stay put. */
export function updateStep(board: StepBoard, id: StepId, state: StepState, note = ''): StepBoard {
  const cur = board[id];
  if (cur.state === state && cur.note === note) return board;
  return { ...board, [id]: { state, note } };
}

/**
 * The steps shown for a release: playlists belong to Blu-ray folders and menus to DVD folders;
 * every other step is the same for all releases.
 */
export function visibleSteps(disc: string): StepId[] {
  const d = disc.trim().toUpperCase();
  return STEPS.map((s) => s.id).filter((id) => (id === 'playlists' ? d === 'BDMV' : id === 'menus' ? d === 'DVD' : true));
}

/**
 * The step to go to next: the first one after `current` that is not done, else the first
 * earlier one still to do (a skipped step); null when every step is done.
 */
export function nextStep(board: StepBoard, steps: StepId[], current: StepId): StepId | null {
  const i = steps.indexOf(current);
  const order = [...steps.slice(i + 1), ...steps.slice(0, Math.max(i, 0))];
  // A block is what the step found, not something running it again would mend.
  return order.find((id) => board[id].state !== 'done' && board[id].state !== 'blocked') ?? null;
}

/**
 * What the step header's button says: the next step to do after this one, or an earlier one
 * still to do as one to go back to, "All steps done" only when every step is done, and
 * otherwise that the current step is the one left.
 */
export function nextStepLabel(board: StepBoard, steps: StepId[], current: StepId): string {
  const next = nextStep(board, steps, current);
  // A step left behind is not what comes next: the button says it goes back to it.
  if (next) return steps.indexOf(next) > steps.indexOf(current) ? `Next: ${STEPS.find((s) => s.id === next)!.label} →` : `Back to ${STEPS.find((s) => s.id === next)!.label}: still to do`;
  if (steps.every((id) => board[id].state === 'done')) return 'All steps done';
  // The step shown is left only while it is still to do: once it ended, what is left is what blocks.
  if (board[current].state === 'done' || board[current].state === 'blocked') {
    const blocked = steps.filter((id) => board[id].state === 'blocked').map((id) => STEPS.find((s) => s.id === id)!.label);
    return blocked.length === 0 ? 'No step left to run' : `No step left to run: ${blocked.join(', ')} ${blocked.length === 1 ? 'is' : 'are'} blocked`;
  }
  return `${STEPS.find((s) => s.id === current)!.label} is the step left`;
}

/**
 * The step header's button: no step after Open starts before the release opened (a failed Open
 * leaves nothing to go on to), then the next step to do.
 */
export function nextButton(board: StepBoard, steps: StepId[], current: StepId, path: string): { next: StepId | null; label: string } {
  if (!path || board.open.state !== 'done') return { next: null, label: 'Next' };
  return { next: nextStep(board, steps, current), label: nextStepLabel(board, steps, current) };
}

// The steps the prepared record is made from: while one reads "to run again", a dry run or an
// upload has no record of the release as it is now to work on.
const RECORD_STEPS: StepId[] = ['playlists', 'metadata'];

/** Why the dry run and the upload wait: a step they work on reads "to run again"; null when none does. */
export function waitsOnRerun(board: StepBoard): string | null {
  const id = RECORD_STEPS.find((s) => board[s].state === 'stale');
  if (!id) return null;
  const label = STEPS.find((s) => s.id === id)!.label;
  const note = board[id].note.trim().replace(/[.:]$/, '');
  return `${label} reads “${STATE_LABELS.stale}”${note ? ` (${note})` : ''}: run it again first.`;
}

/** A background job's status as a step state: a job that ended with any failure failed. */
export function stateOfJob(status: string | undefined): StepState {
  const s = (status ?? '').trim().toLowerCase();
  if (!s) return 'idle';
  if (!isJobFinished(s)) return 'running';
  return s === 'completed' ? 'done' : 'failed';
}

/** Counts for the summary line above the steps. */
export function boardSummary(board: StepBoard, steps: StepId[]): Record<StepState, number> {
  const out: Record<StepState, number> = { idle: 0, running: 0, done: 0, warned: 0, failed: 0, canceled: 0, stale: 0, blocked: 0 };
  for (const id of steps) out[board[id].state]++;
  return out;
}

/**
 * One tracker's part of an upload job: "queued", "running", "success", "uploaded-with-warnings"
 * (the tracker took it, a later local step failed), "failed" or "canceled".
 */
export function stateOfTrackerUpload(status: string | undefined): StepState {
  const s = (status ?? '').trim().toLowerCase();
  if (s === 'success' || s === 'completed' || s === 'uploaded-with-warnings') return 'done';
  if (s === 'failed' || s === 'canceled') return 'failed';
  if (s === 'running') return 'running';
  return 'idle';
}

/** A progress update's status ("completed", "failed", "hashing"…) as a state. */
export function stateOfProgress(status: string): StepState {
  const s = status.trim().toLowerCase();
  if (s === 'completed' || s === 'done' || s === 'success') return 'done';
  if (s === 'failed' || s === 'error' || s === 'canceled') return 'failed';
  return s ? 'running' : 'idle';
}

/** Whether a tracker's row ended uploaded but with a warning to show. */
export function trackerUploadWarned(status: string | undefined): boolean {
  return (status ?? '').trim().toLowerCase() === 'uploaded-with-warnings';
}

/**
 * The warning of such a row: the failed later step, which the row carries in its own field.
 * A row's message text is never read for it.
 */
export function trackerUploadWarning(row: { status?: string; warning?: string }): string {
  if (!trackerUploadWarned(row.status)) return '';
  return (row.warning ?? '').trim();
}

/**
 * The upload step's state. A job whose every tracker took the upload, one or more with a later
 * local step failed (the torrent is not in the client), is uploaded with warnings: never failed,
 * which would invite a second upload, nor done, since the torrent is still to hand over. A tracker
 * that failed or was canceled fails the step.
 */
export function uploadStepState(snap: UploadSnapshot): StepState {
  const st = stateOfJob(snap.status);
  const s = snap.status.trim().toLowerCase();
  const rows = snap.trackers ?? [];
  // Cancelled before anything reached a site: canceled, not failed.
  if (s === 'canceled' && rows.every((t) => !t.sentUnanswered && ['canceled', 'queued', 'running', ''].includes(t.status.trim().toLowerCase()))) return 'canceled';
  if (!isJobFinished(s) || s === 'canceled' || s === 'failed') return st;
  const warned = new Set(rows.filter((t) => trackerUploadWarned(t.status)).map((t) => t.tracker.toUpperCase()));
  if (warned.size === 0) return st;
  const allTook = rows.every((t) => stateOfTrackerUpload(t.status) === 'done');
  const onlyWarnedListed = (snap.failedTrackers ?? []).every((t) => warned.has(t.toUpperCase()));
  return allTook && onlyWarnedListed ? 'warned' : 'failed';
}

/**
 * The trackers a retry would upload to again, and those it must not: a tracker that took the
 * upload is never sent it a second time, even when the job lists it among the failed ones. A
 * tracker that banned the release group is left out too (`refused`): it would stop the retry
 * for every tracker again.
 */
export function retryPlan(snap: UploadSnapshot): { retry: string[]; uploaded: string[]; refused: Array<{ tracker: string; group: string }> } {
  const rows = snap.trackers ?? [];
  const warned = new Set(rows.filter((t) => trackerUploadWarned(t.status)).map((t) => t.tracker.toUpperCase()));
  const banned = new Map(rows.filter((t) => (t.bannedGroup ?? '').trim()).map((t) => [t.tracker.toUpperCase(), (t.bannedGroup ?? '').trim()]));
  const failed = snap.failedTrackers ?? [];
  return {
    retry: failed.filter((t) => !warned.has(t.toUpperCase()) && !banned.has(t.toUpperCase())),
    uploaded: failed.filter((t) => warned.has(t.toUpperCase())),
    refused: failed.filter((t) => banned.has(t.toUpperCase())).map((t) => ({ tracker: t, group: banned.get(t.toUpperCase()) ?? '' })),
  };
}
