// What stands between the user and an upload, and what the confirmation must say first.

import type { UploadSnapshot } from '../../bridge/jobs';
import type { DupeCheckOutcome } from './dupes';
import { retryPlan, waitsOnRerun, type StepBoard } from './steps';
import { refusalText, stopsAllText, tooFewScreenshots, withoutStopping, type TrackerRefusal } from './upload-refusals';
import { mayHaveTaken, unansweredBeforeText } from './upload-rows';
import type { ReleaseSteps } from '../../bridge/types';


export interface UploadGate {
  /** Why the upload cannot start; null when it can. */
  blocked: string | null;
  /** Said in the confirmation before the upload goes on. */
  warnings: string[];
  /** Chosen trackers that may hold the release already (an earlier upload, a duplicate found). */
  already: string[];
  /** Chosen trackers whose refusal stops the upload to every other one: the upload is offered without them. */
  leaveOut?: string[];
}

function among(list: string[] | null | undefined, wanted: Set<string>): string[] {
  return [...new Set((list ?? []).filter((t) => wanted.has(t.trim().toUpperCase())).map((t) => t.trim().toUpperCase()))];
}

/** What else the program knows of the chosen trackers before an upload. */
export interface UploadFacts {
  /** Trackers whose last upload of this release went out and got no answer: the site may have it. */
  unanswered?: string[];
  /**
   * Trackers whose last stored upload of this release has not ended: a job of other trackers
   * still runs it, or the program stopped before it ended.
   */
  unended?: string[];
  /** Trackers a running upload of this release sends to now (known before it stores a record). */
  running?: string[];
  /** Trackers whose upload the last dry run found would be refused before it is sent. */
  refused?: TrackerRefusal[];
  /** Uploaded screenshots the settings require in every description (0: none). */
  minUploadedScreenshots?: number;
  /** Saved description edits this upload will not send, each said as a sentence. */
  unusedEdits?: string[];
  /** Trackers whose site may hold these files from an upload of them under another path, in the program's words. */
  sameContent?: Array<{ tracker: string; words: string }>;
}

function unsearchedText(trackers: string[], skipped: DupeCheckOutcome['skipped']): string {
  const why = (t: string) => skipped.find((s) => s.tracker.trim().toUpperCase() === t)?.reason.trim() ?? '';
  const names = trackers.map((t) => (why(t) ? `${t} (${why(t)})` : t)).join(', ');
  return `${names} ${trackers.length === 1 ? 'has' : 'have'} not been searched for duplicates of this release: it is not known whether the release is already there.`;
}

/**
 * Whether the upload may start and what to say before it does. `uploadedBefore` are the trackers
 * the history holds an upload of this release to.
 */
export function uploadGate(board: StepBoard, trackers: string[], dupes: DupeCheckOutcome | null, uploadedBefore: string[] = [], facts: UploadFacts = {}): UploadGate {
  if (trackers.length === 0) return { blocked: 'Choose trackers above.', warnings: [], already: [] };
  if (board.metadata.state === 'failed') return { blocked: 'The metadata preview failed: fix it on the Metadata step before uploading.', warnings: [], already: [] };
  if (board.metadata.state === 'running') return { blocked: 'The metadata preview is still running.', warnings: [], already: [] };
  // The upload works on the prepared metadata: without a preview in this session there is none.
  // A preview whose rules block some trackers is still the record the upload works on.
  // A step the record is made from reads "to run again": said as the dry run says it.
  const rerun = waitsOnRerun(board);
  if (rerun) return { blocked: rerun, warnings: [], already: [] };
  if (board.metadata.state !== 'done' && board.metadata.state !== 'blocked') return { blocked: 'Preview the metadata first (step Metadata).', warnings: [], already: [] };
  const warnings: string[] = [];
  const wanted = new Set(trackers.map((t) => t.trim().toUpperCase()));
  // An upload the program knows would be refused is not offered: alone it blocks, beside others
  // the confirmation says so.
  const refused = (facts.refused ?? []).filter((r, i, all) => wanted.has(r.tracker) && all.findIndex((o) => o.tracker === r.tracker) === i);
  // With no screenshot chosen, a description carries none: the upload refuses every tracker when
  // the settings ask for some, dry run or not.
  const minShots = facts.minUploadedScreenshots ?? 0;
  if (minShots > 0 && (board.screenshots.state === 'idle' || board.screenshots.state === 'stale')) {
    for (const t of wanted) if (!refused.some((r) => r.tracker === t)) refused.push(tooFewScreenshots(t, 0, minShots));
  }
  if (refused.length > 0 && refused.length === wanted.size) return { blocked: refused.map(refusalText).join(' '), warnings: [], already: [] };
  // A ban stops the upload before anything is sent, to every tracker: said once, with the rest.
  const stopping = refused.filter((r) => r.stopsAll).map((r) => r.tracker);
  if (stopping.length > 0) warnings.push(stopsAllText(stopping, withoutStopping([...wanted], stopping)));
  warnings.push(...refused.filter((r) => !r.stopsAll).map(refusalText));
  const running = among(facts.running, wanted);
  if (running.length > 0) warnings.push(runningUploadText(running));
  const unanswered = among(facts.unanswered, wanted).filter((t) => !running.includes(t));
  if (unanswered.length > 0) warnings.push(unansweredBeforeText(unanswered));
  const unended = among(facts.unended, wanted).filter((t) => !unanswered.includes(t) && !running.includes(t));
  if (unended.length > 0) {
    warnings.push(
      `The last upload of this release to ${unended.join(', ')} has not ended: it may still be running, or the program stopped before the site answered. Check the site first: uploading again may make a second copy.`,
    );
  }
  const before = among(uploadedBefore, wanted).filter((t) => !running.includes(t) && !unanswered.includes(t) && !unended.includes(t));
  if (before.length > 0) warnings.push(`This release was uploaded to ${before.join(', ')} before: uploading again makes a second copy there.`);
  // The same files uploaded as another path (a file, then the folder that holds it): the program names that upload.
  const sameContent = (facts.sameContent ?? []).filter((u) => wanted.has(u.tracker.trim().toUpperCase()));
  const elsewhere = among(sameContent.map((u) => u.tracker), wanted).filter((t) => !running.includes(t) && !unanswered.includes(t) && !unended.includes(t) && !before.includes(t));
  for (const u of sameContent) if (elsewhere.includes(u.tracker.trim().toUpperCase())) warnings.push(u.words);
  const hits = among(dupes?.hits, wanted).filter((t) => !running.includes(t) && !before.includes(t) && !elsewhere.includes(t) && !unanswered.includes(t) && !unended.includes(t));
  if (hits.length > 0) warnings.push(`The duplicate check found this release on ${hits.join(', ')}: it may already be there.`);
  const failed = among(dupes?.failed, wanted);
  if (failed.length > 0) warnings.push(`The duplicate search failed on ${failed.join(', ')}: it is not known whether the release is already there.`);
  // Every chosen tracker the check did not search is named: a check of other trackers says nothing of it.
  const searched = new Set(among(dupes?.searched, wanted));
  const unsearched = [...wanted].filter((t) => !searched.has(t) && !failed.includes(t));
  if (unsearched.length > 0) warnings.push(unsearchedText(unsearched, dupes?.skipped ?? []));
  if (board.screenshots.state !== 'done') warnings.push('No screenshots are chosen for the descriptions.');
  // The descriptions sent are built at the upload for these trackers: an edit that does not lie on
  // their group is not sent, and the step says when its cards were for other trackers.
  for (const e of facts.unusedEdits ?? []) warnings.push(e);
  // A dry run built on what the upload no longer sends says what differs, in numbers where the
  // program has them ("The final choice holds 7 screenshots, where the dry run showed 3 for AITHER").
  if (board.dryrun.state === 'stale' && board.dryrun.note.trim()) warnings.push(`${board.dryrun.note.trim()}.`);
  // A dry run that stands showed the descriptions the upload builds for these trackers, whatever
  // trackers the Description step built for.
  if (board.description.state === 'stale' && board.dryrun.state !== 'done') warnings.push(`${board.description.note}: the upload builds the descriptions for ${trackers.join(', ')} again, from what is chosen now.`);
  return { blocked: null, warnings, already: [...running, ...unanswered, ...unended, ...before, ...elsewhere, ...hits], ...(stopping.length > 0 ? { leaveOut: stopping } : {}) };
}

/** What a preview says each tracker receives as the release's name. */
export interface NamedPreview {
  ReleaseName?: string;
  TrackerReleaseNames?: Record<string, string>;
}

/** What the program keeps of a dry run's entry: the name it sent and the screenshots its description carried. */
export interface KeptDryRunEntry {
  Tracker: string;
  Name?: string;
  Images?: number;
}

/**
 * The name each tracker of an upload receives: the one the standing dry run sent it, else as the
 * Metadata step shows it (the tracker's own name, else the preview's), else the folder's (no
 * preview names one).
 */
export function sentNames(
  send: readonly string[],
  preview: NamedPreview | null | undefined,
  folder: string,
  dryRun: readonly KeptDryRunEntry[] | null | undefined = null,
): Array<{ tracker: string; name: string }> {
  const kept = new Map((dryRun ?? []).map((e) => [e.Tracker.trim().toUpperCase(), (e.Name ?? '').trim()]));
  const own = new Map(Object.entries(preview?.TrackerReleaseNames ?? {}).map(([t, n]) => [t.trim().toUpperCase(), (n ?? '').trim()]));
  const fallback = (preview?.ReleaseName ?? '').trim() || folder.replace(/\/+$/, '').split('/').pop() || folder;
  return send.map((tracker) => {
    const id = tracker.trim().toUpperCase();
    return { tracker, name: kept.get(id) || own.get(id) || fallback };
  });
}

/** What the program says an upload started now puts in each description. */
export interface UploadSends {
  /** The screenshots of the final choice. */
  Screenshots: number;
  /** Those of them with a link already; the upload sends the others to the image host. */
  Linked: number;
  /** The menu images it puts beside them (a DVD's menus); absent in an older program's answer. */
  Menus?: number;
  /** The pictures the upload sends the image hosts now, by the rule the upload uses. */
  Made?: number;
}

/**
 * What the upload sends beside the names, from what the upload then uses: "The upload builds the
 * descriptions for AITHER, LDU with the 7 screenshots chosen: 3 linked before, 4 uploaded to the
 * image host now." `shown` names the step whose result showed those descriptions and stands: the
 * dry run's, else the Description step's; null when neither does.
 */
export function sendsText(send: readonly string[], sends: UploadSends | null | undefined, shown: 'dryrun' | 'description' | null): string {
  const who = send.join(', ');
  const how =
    shown === 'dryrun'
      ? `The upload sends the descriptions the dry run showed for ${who}`
      : shown === 'description'
        ? `The upload sends the descriptions the Description step shows for ${who}`
        : `The upload builds the descriptions for ${who}`;
  if (!sends) return `${how}.`;
  const n = Math.max(0, sends.Screenshots);
  const m = Math.max(0, sends.Menus ?? 0);
  const menus = m === 1 ? 'the 1 menu image' : `the ${m} menu images`;
  if (n === 0) return m > 0 ? `${how} with ${menus} and no screenshots.` : `${how}, with no screenshots.`;
  const linked = Math.min(n, Math.max(0, sends.Linked));
  const shots = n === 1 ? 'the 1 screenshot chosen' : `the ${n} screenshots chosen`;
  const made = sends.Made ?? n - linked;
  const parts = [linked > 0 ? `${linked} linked before` : '', made > 0 ? `${made} uploaded to the image host now` : ''].filter(Boolean);
  return parts.length > 0 ? `${how} with ${shots}: ${parts.join(', ')}${m > 0 ? `; and ${menus} beside them` : ''}.` : `${how} with ${shots}${m > 0 ? `, and ${menus} beside them` : ''}.`;
}

/** Said while an upload of this release to these trackers runs: the next one must wait for it. */
export function runningUploadText(trackers: string[]): string {
  return `An upload of this release to ${trackers.join(', ')} is running now: wait until it has ended (uploading again would send the site a second copy).`;
}

/** What the upload's confirmation asks, and what its primary button sends. */
export interface UploadQuestion {
  /** The trackers the primary button uploads to. */
  send: string[];
  /** Chosen trackers left out of it: each bans the release group, which would stop the rest too. */
  leftOut: string[];
  /** Why they are left out, said first; null when none is. */
  note: string | null;
  /** What the program knows of the trackers sent to, said before the question. */
  warnings: string[];
  /** The primary button, naming where it sends the upload. */
  yes: string;
}

/**
 * The confirmation of an upload to `chosen` under `gate`. An upload that names a tracker whose ban
 * stops it whole would send nothing, so the one question asked is the upload to the others, under
 * their own gate (`without`), and its button says so.
 */
export function uploadQuestion(chosen: readonly string[], gate: UploadGate, without: (rest: string[]) => UploadGate): UploadQuestion {
  const leftOut = gate.leaveOut ?? [];
  if (leftOut.length === 0) {
    const yes = gate.already.length > 0 ? `Upload to ${chosen.join(', ')} anyway` : gate.warnings.length > 0 ? 'Upload anyway' : 'Yes, upload';
    return { send: [...chosen], leftOut: [], note: null, warnings: gate.warnings, yes };
  }
  const send = withoutStopping(chosen, leftOut);
  return { send, leftOut, note: stopsAllText(leftOut, send), warnings: without(send).warnings, yes: `Upload to ${send.join(', ')} without ${leftOut.join(', ')}` };
}

/**
 * Why each tracker a confirmation leaves out gets nothing, as the upload keeps it: the refusal's
 * own words, or that the user left it out.
 */
export function leftOutReasons(leftOut: readonly string[], refused: readonly TrackerRefusal[]): Record<string, string> {
  const out: Record<string, string> = {};
  for (const t of leftOut) {
    const id = t.trim().toUpperCase();
    out[id] = refused.find((r) => r.tracker === id && r.stopsAll)?.why ?? 'left out of this upload by the user';
  }
  return out;
}

/** The running upload a panel follows, as far as waiting for it goes. */
export interface FollowedUpload {
  running: boolean;
  /** The trackers of the job when it is one of other trackers than those chosen; null when it is theirs. */
  otherTrackers: readonly string[] | null;
  /** This tab started it. */
  startedHere: boolean;
  /** The trackers its snapshot names (none before the job is prepared). */
  trackers: readonly string[];
}

/**
 * The trackers of the running upload the next upload here waits for: one of other trackers, or
 * one of these that this tab did not start (another tab did, or this one before a reload); null
 * when there is none to wait for.
 */
export function awaitedUpload(job: FollowedUpload | null, chosen: readonly string[]): string[] | null {
  if (!job?.running) return null;
  if (job.otherTrackers) return [...job.otherTrackers];
  if (job.startedHere) return null;
  return job.trackers.length > 0 ? [...job.trackers] : [...chosen];
}

/**
 * The Upload step while this tab follows an upload it did not start, which any upload here waits
 * for: "Waiting for the upload to AITHER, LDU, already running (tracker upload: Uploading)".
 */
export function waitingStepNote(jobTrackers: readonly string[], note: string): string {
  return `Waiting for the upload to ${jobTrackers.join(', ')}, already running${note ? ` (${note})` : ''}`;
}

/**
 * Why the Upload button waits while a job of other trackers runs that shares some with the
 * chosen ones: "The upload to AITHER, LDU is running: an upload to AITHER waits until it has ended."
 */
export function waitingForUploadText(jobTrackers: readonly string[], chosen: readonly string[]): string {
  const wanted = new Set(chosen.map((t) => t.trim().toUpperCase()));
  const shared = jobTrackers.map((t) => t.trim().toUpperCase()).filter((t) => wanted.has(t));
  return `The upload to ${jobTrackers.join(', ')} is running: an upload to ${shared.join(', ')} waits until it has ended.`;
}

export interface RetryOffer {
  /** The failed trackers a retry would upload to again. */
  retry: string[];
  /**
   * Failed trackers whose site took the upload (a later step failed): a retry of the job would
   * upload to them twice, so none is offered while there is one.
   */
  withheld: string[];
  /** Why the retry cannot run now (the upload's own gate); null when it can. */
  blocked: string | null;
  /** Trackers of the retry whose site may hold the upload already: the retry asks first. */
  unconfirmed: string[];
  /** Failed trackers the retry leaves out: each bans the release group, which would stop the retry too. */
  refused: Array<{ tracker: string; group: string }>;
}

/**
 * What a finished job offers to retry: only what can run now. A retry works on the prepared
 * metadata as an upload does, so the upload's gate holds for it too.
 */
export function retryOffer(snap: UploadSnapshot, gate: UploadGate): RetryOffer {
  const { retry, uploaded, refused } = retryPlan(snap);
  const rows = snap.trackers ?? [];
  const unconfirmed = retry.filter((t) => rows.some((r) => r.tracker.toUpperCase() === t.toUpperCase() && mayHaveTaken(r)));
  return { retry, withheld: uploaded, blocked: retry.length > 0 && uploaded.length === 0 ? gate.blocked : null, unconfirmed, refused };
}

/** Why a retry leaves a tracker out: "AITHER is left out: it bans the release group badgrp." */
export function refusedRetryText(refused: RetryOffer['refused']): string {
  return refused.map((r) => `${r.tracker} is left out: it bans the release group ${r.group}, and would stop the retry for every tracker again.`).join(' ');
}

// The program's refusal of a start while another upload of the release sends to some of its trackers.
const LOST_RACE = /an upload to (.+?) is already running/i;

/** The trackers of the running upload a start was refused for; null for any other answer. */
export function lostRace(error: string | null | undefined): string[] | null {
  const m = LOST_RACE.exec(error ?? '');
  if (!m) return null;
  const trackers = m[1].split(',').map((t) => t.trim().toUpperCase()).filter(Boolean);
  return trackers.length > 0 ? trackers : null;
}

/**
 * The upload a refused start waits for, while it runs and once it has ended: "An upload of this
 * release to AITHER was already running: this one waits for it to end." / "The upload to AITHER
 * this one waited for has ended."
 */
export function waitedUploadText(trackers: readonly string[], ended: boolean): string {
  return ended
    ? `The upload to ${trackers.join(', ')} this one waited for has ended.`
    : `An upload of this release to ${trackers.join(', ')} was already running: this one waits for it to end.`;
}

/** A start lost to a running upload: the trackers it waits for, and the answer's revision when it was refused. */
export interface LostRace {
  trackers: string[];
  revision: number;
}

/** Whether the upload lost to has ended: an answer newer than the refusal no longer names any of its trackers. */
export function lostRaceEnded(lost: LostRace, answer: ReleaseSteps | null | undefined): boolean {
  if (!answer || answer.Revision <= lost.revision) return false;
  const running = new Set((answer.UploadRunning ?? []).map((t) => t.trim().toUpperCase()));
  return !lost.trackers.some((t) => running.has(t.trim().toUpperCase()));
}

export type { DupeCheckOutcome } from './dupes';
