// What the last dry run found would refuse an upload before it is sent, per tracker, in words
// that say why and which step mends it. The upload's gate reads it while the steps it was built
// over stand as they were.

import { collapseErrorChain } from '../../words/errors';
import { isReady } from '../../words/plain';
import type { StepBoard, StepId, StepState } from './steps';
import type { ReleaseSteps, TrackerDryRunEntry } from '../../bridge/types';

/** Why one tracker's upload would fail, and what mends it ('' when nothing the user can do). */
export interface TrackerRefusal {
  tracker: string;
  why: string;
  mend: string;
  /** The refusal stops the upload to every tracker chosen, not to this one alone (a banned group). */
  stopsAll?: boolean;
}

/** The refusals of one dry run, with the state of the steps it was built over. */
export interface DryRunFindings {
  refusals: TrackerRefusal[];
  basis: string;
}

// The steps whose outcome goes into what each tracker would receive.
const BASIS_STEPS: StepId[] = ['playlists', 'metadata', 'screenshots', 'menus', 'images', 'description'];

function basisOf(board: StepBoard): string {
  return JSON.stringify(BASIS_STEPS.map((id) => [board[id]?.state ?? '', board[id]?.note ?? '']));
}

// The image host rule the settings set: "<ID> would get 0 uploaded screenshots in its
// description; the setting “Uploaded screenshots required” asks for 3." (an older program names
// the setting by its key: "min_successful_image_uploads requires 3").
const TOO_FEW_SCREENSHOTS = /would get (\d+) uploaded screenshots? in its description; (?:\w+ requires|the setting “[^”]*” asks for) (\d+)/;

function screenshots(n: number): string {
  return `${n} uploaded screenshot${n === 1 ? '' : 's'}`;
}

/** A description short of the uploaded screenshots the settings ask for. */
export function tooFewScreenshots(tracker: string, got: number, wanted: number): TrackerRefusal {
  return {
    tracker: tracker.trim().toUpperCase(),
    why: `its description would carry ${screenshots(got)}, and the settings ask for at least ${wanted}`,
    mend: 'choose screenshots in the Screenshots step and upload them in the Images step',
  };
}

/** A tracker the dry run stopped, in words; null for a tracker that would get the upload. */
export function refusalOf(t: TrackerDryRunEntry): TrackerRefusal | null {
  const tracker = t.Tracker.trim().toUpperCase();
  const imagesBlocked = (t.ImageHost?.Status ?? '').trim().toLowerCase() === 'blocked';
  if (t.Banned) return { tracker, why: `${tracker} bans the group that made this release`, mend: '', stopsAll: true };
  const said = imagesBlocked ? t.ImageHost?.Message || t.Message : t.Message;
  const few = TOO_FEW_SCREENSHOTS.exec(said ?? '');
  if (few) return tooFewScreenshots(tracker, Number(few[1]), Number(few[2]));
  if (imagesBlocked) {
    return { tracker, why: 'the screenshots could not be put on an image host it allows', mend: 'choose another image host in the Images step' };
  }
  if (isReady(t.Status)) return null;
  const head = collapseErrorChain(t.Message).headline.replace(/\.$/, '');
  return { tracker, why: head ? `the dry run found it not ready (${head})` : 'the dry run found it not ready', mend: 'see the Dry run step' };
}

/** What one dry run found, kept with the steps it stood on. */
export function dryRunFindings(entries: TrackerDryRunEntry[] | null | undefined, board: StepBoard): DryRunFindings {
  return { refusals: (entries ?? []).map(refusalOf).filter((r): r is TrackerRefusal => r !== null), basis: basisOf(board) };
}

// Where each refusal the program keeps is mended, as the refusal's words say it.
const MEND_WORDS: Record<string, string> = {
  trackers: 'take it out of Trackers, or correct its name there',
  playlists: 'choose other playlists in the Playlists step',
  metadata: 'preview the metadata again in the Metadata step',
  screenshots: 'choose screenshots in the Screenshots step',
  menus: 'capture the menus again in the DVD menus step',
  images: 'upload the screenshots in the Images step',
  description: 'build the descriptions again in the Description step',
  dupes: 'search for duplicates again in the Duplicates step',
};

// "The search on AR failed" reads on after a colon as "the search on AR failed"; a name stays.
function asClause(why: string): string {
  const t = why.trim().replace(/\.$/, '');
  return /^[A-Z][a-z]/.test(t) ? t[0].toLowerCase() + t.slice(1) : t;
}

/**
 * What the program keeps of the dry run's refusals, per tracker, for the trackers its answer was
 * asked for; null when no dry run of the program stands (none ran, one is to run again or runs
 * now, or an older program keeps no outcomes), so what this page's last run found stands in
 * while the steps it was built over are as they were.
 */
export function programRefusals(answer: ReleaseSteps | null | undefined): TrackerRefusal[] | null {
  const step = (answer?.Steps ?? []).find((s) => s?.Step === 'dryrun');
  if (!step || step.Outcomes === undefined) return null;
  if (step.State === 'stale' || step.State === 'idle' || step.State === 'running') return null;
  return (step.Outcomes ?? [])
    .filter((o) => !o.Usable && o.Tracker.trim() !== '')
    .map((o) => {
      const tracker = o.Tracker.trim().toUpperCase();
      const few = TOO_FEW_SCREENSHOTS.exec(o.Why ?? '');
      if (few && !o.Banned) return tooFewScreenshots(tracker, Number(few[1]), Number(few[2]));
      return { tracker, why: asClause(o.Why) || 'the dry run found it not ready', mend: MEND_WORDS[o.Mend] ?? '', ...(o.Banned ? { stopsAll: true } : {}) };
    });
}

/** The refusals that still hold: none once a step they were built over has changed. */
export function standingRefusals(findings: DryRunFindings | null, board: StepBoard): TrackerRefusal[] {
  if (!findings || findings.basis !== basisOf(board)) return [];
  return findings.refusals;
}

function names(list: readonly string[]): string {
  return list.length <= 1 ? (list[0] ?? '') : `${list.slice(0, -1).join(', ')} and ${list[list.length - 1]}`;
}

/**
 * The trackers chosen beside those whose refusal stops every tracker: the upload would send them
 * nothing as chosen, and everything without the refusing ones.
 */
export function withoutStopping(trackers: readonly string[], stopping: readonly string[]): string[] {
  const out = new Set(stopping.map((t) => t.trim().toUpperCase()));
  return trackers.filter((t) => !out.has(t.trim().toUpperCase()));
}

/**
 * A ban stops the whole upload before anything is sent: "AITHER bans the group that made this
 * release, and a banned group stops the upload to every tracker chosen: LDU would get nothing
 * either. Without AITHER the upload goes to LDU."
 */
export function stopsAllText(stopping: readonly string[], others: readonly string[]): string {
  const who = names(stopping);
  return `${who} ${stopping.length === 1 ? 'bans' : 'ban'} the group that made this release, and a banned group stops the upload to every tracker chosen: ${names(others)} would get nothing either. Without ${who} the upload goes to ${names(others)}.`;
}

/** How a dry-run entry heads its block: its state in words, and whether it would get the upload. */
export interface DryRunHeading {
  text: string;
  ready: boolean;
}

/**
 * A dry-run entry's heading. A tracker that bans the release group, or refuses its images, is not
 * ready whatever its payload's status; beside a ban, a ready tracker would get nothing either.
 */
export function dryRunHeading(t: TrackerDryRunEntry, stopping: readonly string[], statusText: (status: string) => string): DryRunHeading {
  const tracker = t.Tracker.trim().toUpperCase();
  if (t.Banned) return { text: 'Not ready: it bans the group that made this release', ready: false };
  if ((t.ImageHost?.Status ?? '').trim().toLowerCase() === 'blocked') return { text: 'Not ready: the description’s images are refused', ready: false };
  if (!isReady(t.Status)) return { text: statusText(t.Status), ready: false };
  const others = stopping.filter((s) => s !== tracker);
  if (others.length > 0) return { text: `Not uploaded as chosen: ${names(others)} ${others.length === 1 ? 'stops' : 'stop'} the whole upload`, ready: false };
  return { text: statusText(t.Status), ready: true };
}

/** The chosen trackers whose dry-run entry says they ban the release group, upper-case. */
export function banningTrackers(entries: readonly TrackerDryRunEntry[] | null | undefined, chosen: readonly string[]): string[] {
  const wanted = new Set(chosen.map((t) => t.trim().toUpperCase()));
  return [...new Set((entries ?? []).filter((e) => e.Banned).map((e) => e.Tracker.trim().toUpperCase()))].filter((t) => wanted.has(t));
}

/** A tracker that would get the upload: ready, not banned, and its images not refused. */
export function dryRunEntryReady(t: TrackerDryRunEntry): boolean {
  return isReady(t.Status) && !t.Banned && (t.ImageHost?.Status ?? '').trim().toLowerCase() !== 'blocked';
}

/**
 * The dry-run step for the trackers chosen now, from the entries of the last dry run: a tracker
 * left out since no longer speaks, and one added since was not run for.
 */
export function dryRunStep(entries: readonly TrackerDryRunEntry[] | null | undefined, chosen: readonly string[]): { state: StepState; note: string } {
  const all = entries ?? [];
  const wanted = [...new Set(chosen.map((t) => t.trim().toUpperCase()).filter(Boolean))];
  if (wanted.length === 0) return { state: 'idle', note: '' };
  if (all.length === 0) return { state: 'failed', note: 'No tracker answered' };
  const mine = all.filter((e) => wanted.includes(e.Tracker.trim().toUpperCase()));
  const missing = wanted.filter((t) => !mine.some((e) => e.Tracker.trim().toUpperCase() === t));
  if (missing.length > 0) return { state: 'idle', note: `Not run for ${missing.join(', ')}` };
  const ready = mine.filter(dryRunEntryReady).map((t) => t.Tracker);
  const stopped = mine.filter((t) => !dryRunEntryReady(t)).map((t) => t.Tracker);
  // The first tracker that bans the group stops the upload to all of them.
  const banning = banningTrackers(mine, wanted);
  if (banning.length > 0 && ready.length > 0) {
    const them = banning.length === 1 ? 'it' : 'them';
    return { state: 'failed', note: `${banning.join(', ')} ${banning.length === 1 ? 'bans' : 'ban'} the release group, so nothing would be uploaded as chosen; without ${them}, ready: ${ready.join(', ')}` };
  }
  if (ready.length === 0) return { state: 'failed', note: `No tracker is ready: ${stopped.join(', ')}` };
  return { state: 'done', note: `Ready: ${ready.join(', ')}${stopped.length > 0 ? ` · not ready: ${stopped.join(', ')}` : ''}` };
}

/** "The upload to AITHER would fail: <why>. To mend it, <mend>." */
export function refusalText(r: TrackerRefusal): string {
  const mend = r.mend ? ` To mend it, ${r.mend}, then run the dry run again.` : '';
  return `The upload to ${r.tracker} would fail: ${r.why}.${mend}`;
}
