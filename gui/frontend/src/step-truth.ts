// What each step of the release shows, decided in one place. The panels report what their last
// call or job did; whether that outcome still stands depends on what changed since: the ids or
// the trackers chosen now, a metadata preview with other ids (which drops what was stored with
// the old title's facts), what the program's stored record of the release holds, whether this
// run of the program still holds a preview. A step reads done only when the next step will use
// what it made; otherwise it reads "to run again" and says why.

import { isBlocking } from './plain';
import type { StepBoard, StepId, StepState } from './steps';
import { updateStep } from './steps';
import type { StoredRelease } from './release-state';
import type { RuleFailure } from './types';

/** What a step's last outcome was made with: the event count, the ids and the trackers then. */
export interface MadeWith {
  gen: number;
  ids: string;
  trackers: string;
  /** The trackers the outcome speaks for, when more than those chosen then (a dry run's entries). */
  covers?: string;
}

/** A metadata preview that ended, well or not: when, and whether it ran with other ids than the one before. */
export interface PreviewMark {
  gen: number;
  idsChanged: boolean;
}

/** The inputs of every step's state, as the page knows them now. */
export interface ReleaseFacts {
  /** The ids typed now (a key: the same ids, the same key). */
  ids: string;
  /** The chosen trackers now, as a key. */
  trackers: string;
  /** The preview this run of the program holds of the release, and the ids it was made with; null for none. */
  preview: { ids: string } | null;
  /** The last metadata preview that ended on this page. */
  lastPreview: PreviewMark | null;
  /** What each step's last reported outcome was made with (a step filled from the stored record has none). */
  made: Partial<Record<StepId, MadeWith>>;
  /** The stored record of the release and when it was read; null before it is. */
  stored: StoredRelease | null;
  storedGen: number;
  /** The chosen trackers whose rules block the release, from the preview held (each once). */
  blocked: string[];
}

export const IDS_CHANGED_MEDIA = "The ids changed: the screenshots and image links were dropped with the old title's facts";

// The steps that work on what the metadata step made.
const ON_PREPARED: ReadonlySet<StepId> = new Set<StepId>(['description', 'dupes', 'dryrun']);
// The steps whose outcome the program stores with the release.
const STORED: ReadonlySet<StepId> = new Set<StepId>(['screenshots', 'menus', 'images']);
// The states that say a step ended with something made; a failure keeps its own words.
const ENDED: ReadonlySet<StepState> = new Set<StepState>(['done', 'warned', 'blocked']);

const MENU_PURPOSE = 'menu';
const MENU_SOURCES = new Set(['menu', 'dvd_menu']);

/** What the stored record still holds of a step's outcome; null when the step keeps nothing there. */
function storedHolds(step: StepId, s: StoredRelease): boolean | null {
  if (step === 'screenshots') return (s.FinalSelections ?? []).some((f) => !MENU_SOURCES.has((f?.Source ?? '').trim()));
  if (step === 'menus') return (s.Screenshots ?? []).some((r) => (r?.Purpose ?? '').trim() === MENU_PURPOSE);
  if (step === 'images') return (s.UploadedImages ?? []).length > 0;
  return null;
}

const GONE: Partial<Record<StepId, string>> = {
  screenshots: 'The stored final choice is gone: capture and choose the screenshots again',
  menus: 'The stored menu images are gone: capture them again',
  images: 'The stored image links are gone: upload the screenshots again',
};

/** Whether every tracker of the set now is one of those the outcome was made for. */
function coversAll(madeFor: string, now: string): boolean {
  const had = new Set(madeFor.split(',').filter(Boolean));
  return now.split(',').filter(Boolean).every((t) => had.has(t));
}

function listOf(key: string): string {
  return key.split(',').filter(Boolean).join(', ');
}

/** Why a step's outcome no longer stands; null while it does. */
function whyNotStanding(step: StepId, f: ReleaseFacts): string | null {
  if (step === 'metadata') {
    if (!f.preview) return 'This run of the program holds no preview of the release: preview the metadata again';
    if (f.preview.ids !== f.ids) return 'The ids changed: preview the metadata again';
    return null;
  }
  const made = f.made[step];
  const gen = made?.gen ?? 0;
  // A preview with other ids after the step's outcome: the program dropped what went with the old title.
  const idsChangedSince = f.lastPreview !== null && f.lastPreview.idsChanged && f.lastPreview.gen > gen;
  if (STORED.has(step)) {
    if (idsChangedSince && step !== 'menus') return IDS_CHANGED_MEDIA;
    // The stored record read after the outcome no longer holds it (a reset, a purge).
    if (f.stored && f.storedGen > gen && storedHolds(step, f.stored) === false) return GONE[step] ?? null;
    return null;
  }
  if (!ON_PREPARED.has(step)) return null;
  // Made without the preview (after a restart, say): the run cores of the dry run and the upload
  // take the release's facts from the preview, so what this step made is not what they will use.
  // A duplicate check says what the sites hold, preview or not.
  if (!f.preview && step !== 'dupes') return 'This run of the program holds no preview of the release: preview the metadata, then run this step again';
  if (idsChangedSince) {
    return step === 'dupes' ? 'The ids changed: the check searched for the old title; check again' : 'The ids changed: run this step again with the new title’s facts';
  }
  if (made && made.ids !== f.ids) return 'The ids changed: run this step again';
  // A tracker left out keeps what was made for the rest; one chosen since was never built or run for.
  if (made && !coversAll(made.covers ?? made.trackers, f.trackers)) {
    const was = made.covers ?? made.trackers;
    if (step === 'description') return `The trackers changed: the descriptions were built for ${listOf(was) || 'no tracker'}; build them again`;
    if (step === 'dryrun') return `The trackers changed: the dry run was for ${listOf(was) || 'no tracker'}; run it again`;
  }
  return null;
}

/** Whether the stored upload of the chosen trackers stands on the board (done, or uploaded with warnings). */
function uploaded(board: StepBoard): boolean {
  return board.upload.state === 'done' || board.upload.state === 'warned';
}

/**
 * The board as shown: each step as its panel left it, unless what it made no longer stands, then
 * "to run again" with why. A running step is left to end. A step of a release uploaded before,
 * with nothing of it in this run, says so rather than "not started".
 */
export function standingBoard(board: StepBoard, steps: readonly StepId[], f: ReleaseFacts): StepBoard {
  let b = board;
  for (const id of steps) {
    const info = b[id];
    // Rules that turn the release away from every chosen tracker leave nothing to upload to.
    if (id === 'metadata' && info.state === 'done' && f.blocked.length > 0 && f.blocked.length === f.trackers.split(',').filter(Boolean).length && f.preview?.ids === f.ids) {
      b = updateStep(b, id, 'blocked', `Tracker rules block ${f.blocked.join(', ')} · ${info.note}`);
      continue;
    }
    if (!ENDED.has(info.state)) continue;
    const why = whyNotStanding(id, f);
    if (why) b = updateStep(b, id, 'stale', why);
  }
  if (uploaded(b)) {
    for (const id of ['description', 'dryrun'] as StepId[]) {
      if (steps.includes(id) && b[id].state === 'idle' && !b[id].note) b = updateStep(b, id, 'stale', 'Not run since the release was opened; the upload below was made before: run it again before another upload');
    }
  }
  return b;
}

/** The key of a set of ids: the same ids in any order, the same key; none is "". */
export function idsKey(ids: Record<string, unknown> | null | undefined): string {
  const set = Object.entries(ids ?? {})
    .filter(([, v]) => v !== null && v !== undefined && v !== '' && v !== 0)
    .sort(([a], [b]) => a.localeCompare(b));
  return set.length > 0 ? JSON.stringify(set) : '';
}

/** The chosen trackers whose blocking rule failures the preview names. */
export function blockedTrackers(failures: Record<string, Array<Pick<RuleFailure, 'Severity'>> | null> | null | undefined, trackers: readonly string[]): string[] {
  const chosen = new Set(trackers.map((t) => t.trim().toUpperCase()));
  return Object.entries(failures ?? {})
    .filter(([t, list]) => chosen.has(t.trim().toUpperCase()) && (list ?? []).some(isBlocking))
    .map(([t]) => t.trim().toUpperCase())
    .sort();
}
