// What a release already has when it is opened again: the steps whose results are stored are
// shown as done from the start, so a re-opened release does not read "not started" on a step
// whose later steps are done. A step is done only over a result that is there now: the prepared
// metadata lives in the running core (a restart or a settings save drops it), so a stored preview
// only says when it was made. And what Open can tell before any lookup: a folder without a video.

import { dupeCheckOutcome, dupeNote, dupeOutcome, dupeStepState } from './dupes';
import { isJobFinished, type DupeCheckSnapshot, type DupeTrackerState } from './jobs';
import type { StepBoard, StepId, StepState } from './steps';
import { updateStep } from './steps';
import type { BrowseResponse, PlaylistSelection, ScreenshotImage } from './types';
import type { DupeCheckOutcome } from './upload-gate';
import { mayHaveTakenText, storedMayHaveTaken, storedSentRow, unansweredBeforeText } from './upload-rows';

/** A row of the screenshot table as the overview carries it. */
export interface StoredScreenshot {
  ImagePath?: string;
  Timestamp?: number;
  FrameNumber?: number;
  Width?: number;
  Height?: number;
  Purpose?: string;
}

/** One image of the stored final choice. */
export interface StoredFinalSelection {
  ImagePath?: string;
  Order?: number;
  Source?: string;
}

/** The parts of the stored overview (GetHistoryOverview) that tell which steps were done. */
export interface StoredRelease {
  MetadataUpdatedAt?: string;
  Screenshots?: StoredScreenshot[] | null;
  FinalSelections?: StoredFinalSelection[] | null;
  PlaylistSelection?: Partial<PlaylistSelection> | null;
  UploadedImages?: unknown[] | null;
  LatestUploadStatus?: string;
  LatestUploadAt?: string;
  UploadHistory?: Array<{ Tracker: string; Status: string; CreatedAt?: string; RequestSent?: boolean; Reason?: string }> | null;
}

const UPLOADED = /^(uploaded|success|completed)\b/;

/** The trackers the history holds an upload of this release to, as stored (first spelling kept). */
export function uploadedTrackers(s: StoredRelease | null | undefined): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const u of s?.UploadHistory ?? []) {
    const t = (u.Tracker ?? '').trim();
    if (!t || !UPLOADED.test((u.Status ?? '').trim().toLowerCase()) || seen.has(t.toUpperCase())) continue;
    seen.add(t.toUpperCase());
    out.push(t);
  }
  return out;
}

// Menu images share the screenshot table and the final choice with the frames of the video.
const MENU_PURPOSE = 'menu';
const MENU_SOURCES = new Set(['menu', 'dvd_menu']);

const isMenuShot = (r: StoredScreenshot) => (r.Purpose ?? '').trim() === MENU_PURPOSE;
const isMenuFinal = (f: StoredFinalSelection) => MENU_SOURCES.has((f.Source ?? '').trim());

/**
 * The stored frames of the video as the screenshot panel lists them, each with the time and size
 * its row holds, the final choice in its stored order, and apart from them the menu images. The
 * file size is not stored: it stays 0, "unknown".
 */
export function storedScreenshots(s: StoredRelease | null | undefined): { captured: ScreenshotImage[]; finals: ScreenshotImage[]; menus: ScreenshotImage[] } {
  const rows = new Map<string, StoredScreenshot>();
  for (const r of s?.Screenshots ?? []) if (r?.ImagePath) rows.set(r.ImagePath, r);
  const image = (path: string, index: number): ScreenshotImage => {
    const r = rows.get(path);
    return { Index: index, TimestampSeconds: r?.Timestamp ?? 0, Path: path, Purpose: r && isMenuShot(r) ? MENU_PURPOSE : 'final', Width: r?.Width ?? 0, Height: r?.Height ?? 0, SizeBytes: 0 };
  };
  const listed = (menu: boolean) =>
    [...rows.values()]
      .filter((r) => isMenuShot(r) === menu)
      .map((r, i) => image(r.ImagePath as string, i))
      .sort((a, b) => a.TimestampSeconds - b.TimestampSeconds || a.Path.localeCompare(b.Path));
  const finals = (s?.FinalSelections ?? [])
    .filter((f) => f?.ImagePath && !isMenuFinal(f))
    .sort((a, b) => (a.Order ?? 0) - (b.Order ?? 0))
    .map((f, i) => image(f.ImagePath as string, i));
  return { captured: listed(false), finals, menus: listed(true) };
}

/** Whether a call failed only because this run of the program has no metadata preview of the release. */
export function needsMetadataPreview(error: string | null | undefined): boolean {
  return /requires metadata preview/i.test(error ?? '');
}

/** The note of the playlists step for a stored choice; null when the choice holds no playlist. */
export function playlistChoiceNote(sel: Partial<PlaylistSelection> | null | undefined): string | null {
  if (!sel) return null;
  if (sel.UseAll) return 'Every playlist';
  const n = (sel.SelectedPlaylists ?? []).length;
  return n > 0 ? `${n} chosen` : null;
}

/** The board with a stored playlist choice on an idle playlists step. */
export function boardWithPlaylistChoice(board: StepBoard, sel: Partial<PlaylistSelection> | null | undefined): StepBoard {
  const note = playlistChoiceNote(sel);
  return note && board.playlists.state === 'idle' ? updateStep(board, 'playlists', 'done', `${note} (stored)`) : board;
}

/** A tracker's last stored upload of the release. */
export interface StoredUpload {
  tracker: string;
  /** "pending", "failed", "uploaded", "uploaded-with-warnings", "canceled", "not-sent"… as read; "" for none. */
  status: string;
  /** Its request went out and no answer of the site was stored (the program stopped, or it timed out). */
  requestSent?: boolean;
  /** Why it failed, as stored. */
  reason?: string;
}

/** Each tracker's latest stored upload, newest first as the history lists them. */
export function lastUploads(s: StoredRelease | null | undefined): StoredUpload[] {
  const seen = new Set<string>();
  const out: StoredUpload[] = [];
  for (const u of s?.UploadHistory ?? []) {
    const t = (u.Tracker ?? '').trim();
    if (!t || seen.has(t.toUpperCase())) continue;
    seen.add(t.toUpperCase());
    out.push({ tracker: t, status: (u.Status ?? '').trim().toLowerCase(), requestSent: u.RequestSent === true, reason: (u.Reason ?? '').trim() });
  }
  return out;
}

/** The last stored upload of each chosen tracker, in their order; one never uploaded to has status "". */
export function storedUploadsFor(rows: StoredUpload[], trackers: readonly string[]): StoredUpload[] {
  const seen = new Set<string>();
  const out: StoredUpload[] = [];
  for (const t of trackers.map((x) => x.trim()).filter(Boolean)) {
    if (seen.has(t.toUpperCase())) continue;
    seen.add(t.toUpperCase());
    out.push(rows.find((u) => u.tracker.toUpperCase() === t.toUpperCase()) ?? { tracker: t, status: '' });
  }
  return out;
}

const STORED_UPLOAD_WORDS: Record<string, string> = {
  '': 'not uploaded yet',
  pending: 'pending: it did not end where it ran; check the site before uploading again',
  'pending-internal': 'pending: it did not end where it ran; check the site before uploading again',
  // Read so after a restart: the program that ran it stopped before the request went out.
  'not-sent': 'not sent: the program stopped before the upload went out',
  failed: 'failed',
  canceled: 'canceled',
  // Ended by the program's stop (a shut-down) before its request went out.
  stopped: 'stopped with the program: it was under way when the program stopped, and nothing was sent',
  uploaded: 'uploaded',
  success: 'uploaded',
  completed: 'uploaded',
  'uploaded-with-warnings': 'uploaded with warnings: the torrent may not be in the client',
};

function storedStatusWords(u: StoredUpload): string {
  return STORED_UPLOAD_WORDS[u.status] ?? (u.status || 'unknown');
}

/** A stored upload in words; one that went out unanswered says that the site may have it. */
export function storedUploadText(u: StoredUpload): string {
  return storedMayHaveTaken(u) ? mayHaveTakenText([u.tracker], storedSentRow(u)) : storedStatusWords(u);
}

/**
 * The Upload step from the last stored upload of each chosen tracker: done when every one
 * uploaded, uploaded with warnings when one took it with a warning and none failed, failed when
 * one failed, not started while one is pending or was never uploaded to (no job of this program
 * runs it: a running one is found and shown by the panel). An upload to other trackers says
 * nothing of these.
 */
export function uploadStepFromStored(all: StoredUpload[], trackers: readonly string[]): { state: StepState; note: string } | null {
  const rows = storedUploadsFor(all, trackers);
  const known = rows.filter((u) => u.status);
  if (known.length === 0) return null;
  const unanswered = rows.filter(storedMayHaveTaken).map((u) => u.tracker);
  const last = `Last upload: ${rows.map((u) => `${u.tracker} ${storedStatusWords(u).split(':')[0]}`).join(', ')}`;
  const note = unanswered.length > 0 ? `${last}. ${unansweredBeforeText(unanswered)}` : last;
  if (unanswered.length > 0) return { state: 'failed', note };
  if (rows.some((u) => u.status.startsWith('pending'))) return { state: 'idle', note };
  // Cancelled, or stopped with the program, before anything was sent: nothing failed.
  const ended = (u: StoredUpload) => u.status === 'canceled' || u.status === 'stopped';
  if (rows.some((u) => u.status && !UPLOADED.test(u.status) && !ended(u))) return { state: 'failed', note };
  if (rows.some(ended)) return { state: 'canceled', note };
  if (rows.some((u) => !u.status)) return { state: 'idle', note };
  if (rows.some((u) => u.status === 'uploaded-with-warnings')) return { state: 'warned', note };
  return { state: 'done', note };
}

// Finished checks kept per release: enough for every tracker set a release is worked on with.
export const KEPT_DUPE_CHECKS = 16;

/**
 * The finished checks known of a release with one more, newest first: a check found again
 * replaces its older copy. A check still running is not kept: it says nothing yet.
 */
export function withDupeCheck(checks: readonly DupeCheckSnapshot[], snap: DupeCheckSnapshot | null | undefined): DupeCheckSnapshot[] {
  if (!snap || !isJobFinished(snap.status)) return [...checks];
  // By end time; one that does not say when it ended counts as just ended.
  const ended = (c: DupeCheckSnapshot) => {
    const t = Date.parse(c.finishedAt ?? '');
    return Number.isNaN(t) ? Number.MAX_SAFE_INTEGER : t;
  };
  const all = [snap, ...checks.filter((c) => c.jobID !== snap.jobID)];
  return all.sort((a, b) => ended(b) - ended(a)).slice(0, KEPT_DUPE_CHECKS);
}

/** A chosen tracker and what the newest finished check that looked at it found; row null for none. */
export interface StandingDupeRow {
  tracker: string;
  row: DupeTrackerState | null;
}

/**
 * What is known of each chosen tracker from the finished checks (newest first): a check stays
 * valid for the trackers it searched whatever else is chosen now, so a tracker added after a
 * check is the only one it says nothing of.
 */
export function standingDupeRows(checks: readonly DupeCheckSnapshot[], trackers: readonly string[]): StandingDupeRow[] {
  const seen = new Set<string>();
  const out: StandingDupeRow[] = [];
  for (const t of trackers.map((x) => x.trim()).filter(Boolean)) {
    const key = t.toUpperCase();
    if (seen.has(key)) continue;
    seen.add(key);
    let row: DupeTrackerState | null = null;
    for (const c of checks) {
      if (!isJobFinished(c.status)) continue;
      row = (c.trackers ?? []).find((r) => r.tracker.trim().toUpperCase() === key && dupeOutcome(r).kind !== 'pending') ?? null;
      if (row) break;
    }
    out.push({ tracker: t, row });
  }
  return out;
}

function checkOfRows(rows: DupeTrackerState[]): DupeCheckSnapshot {
  return { jobID: '', sourcePath: '', status: 'completed', trackers: rows, completedCount: rows.length, totalCount: rows.length, error: '', startedAt: '', finishedAt: '' };
}

/** What the finished checks say of the chosen trackers, for the upload's confirmation; null when nothing. */
export function standingDupeCheck(checks: readonly DupeCheckSnapshot[], trackers: readonly string[]): DupeCheckOutcome | null {
  const rows = standingDupeRows(checks, trackers).flatMap((r) => (r.row ? [r.row] : []));
  return rows.length > 0 ? dupeCheckOutcome(checkOfRows(rows)) : null;
}

/**
 * The duplicates step for the chosen trackers from the finished checks: what they found when they
 * searched every one of them, else not run, naming only the trackers none of them searched.
 */
export function dupeStepFromChecks(checks: readonly DupeCheckSnapshot[], trackers: readonly string[]): { state: StepState; note: string } {
  const rows = standingDupeRows(checks, trackers);
  const known = rows.flatMap((r) => (r.row ? [r.row] : []));
  const missing = rows.filter((r) => !r.row).map((r) => r.tracker);
  if (known.length === 0) return { state: 'idle', note: missing.length > 0 ? `Not run for ${missing.join(', ')}` : '' };
  const found = checkOfRows(known);
  if (missing.length === 0) return { state: dupeStepState(found), note: dupeNote(found) };
  const said = dupeNote(found);
  return { state: 'idle', note: `Not run for ${missing.join(', ')} · ${known.map((r) => r.tracker).join(', ')}: ${said.charAt(0).toLowerCase()}${said.slice(1)}` };
}

/**
 * The board once other trackers are chosen for the open release: a duplicate check and an upload
 * belong to the trackers they ran for, so the two steps say what is known of the chosen ones (the
 * panels then show a job of exactly these trackers, if there is one). A finished check still
 * speaks for the chosen trackers it searched.
 */
export function boardForTrackers(board: StepBoard, s: StoredRelease | null | undefined, trackers: readonly string[], checks: readonly DupeCheckSnapshot[] = []): StepBoard {
  const none = trackers.length > 0 ? `Not run for ${trackers.join(', ')}` : '';
  const up = uploadStepFromStored(lastUploads(s), trackers);
  const dupes = dupeStepFromChecks(checks, trackers);
  return updateStep(updateStep(board, 'dupes', dupes.state, dupes.note), 'upload', up?.state ?? 'idle', up?.note ?? none);
}

function isSet(time: string | undefined): boolean {
  return !!time && !time.startsWith('0001-01-01');
}

function count(list: unknown[] | null | undefined): number {
  return Array.isArray(list) ? list.length : 0;
}

function plural(n: number, one: string, many = `${one}s`): string {
  return `${n} ${n === 1 ? one : many}`;
}

/**
 * The board with the stored results filled in. A step stays as the panels left it when they
 * have said more (running, failed, or done in this session); only idle steps are filled.
 * Uploaded links do not make the screenshots chosen: only a stored final choice does.
 */
export function boardFromStored(board: StepBoard, s: StoredRelease | null | undefined, trackers: readonly string[]): StepBoard {
  if (!s) return board;
  let b = board;
  const fill = (id: StepId, note: string) => {
    if (b[id].state === 'idle') b = updateStep(b, id, 'done', note);
  };
  const finals = (s.FinalSelections ?? []).filter((f) => !isMenuFinal(f ?? {})).length;
  const shots = (s.Screenshots ?? []).filter((r) => !isMenuShot(r ?? {})).length;
  const menus = (s.Screenshots ?? []).filter((r) => isMenuShot(r ?? {})).length;
  const links = count(s.UploadedImages);
  const note = (id: StepId, text: string) => {
    if (b[id].state === 'idle' && !b[id].note) b = updateStep(b, id, 'idle', text);
  };
  if (isSet(s.MetadataUpdatedAt)) note('metadata', 'Previewed earlier; preview again to go on with this release');
  if (finals > 0) fill('screenshots', `${plural(finals, 'screenshot')} in the final choice (stored)`);
  else if (shots > 0) note('screenshots', `${plural(shots, 'screenshot')} captured, none chosen yet`);
  if (menus > 0) fill('menus', `${plural(menus, 'menu image')} stored`);
  b = boardWithPlaylistChoice(b, s.PlaylistSelection);
  if (links > 0) fill('images', `${plural(links, 'link')} stored`);
  const up = uploadStepFromStored(lastUploads(s), trackers);
  if (up && b.upload.state === 'idle') b = updateStep(b, 'upload', up.state, up.note);
  return b;
}

const VIDEO_EXTENSIONS = /\.(mkv|mp4|m4v|avi|ts|m2ts|mts|mov|wmv|mpg|mpeg|vob|webm|flv|ogm|divx|iso)$/i;

function baseName(p: string): string {
  return p.replace(/\/+$/, '').split('/').pop() ?? p;
}

/**
 * Why a path without a disc structure cannot be a release, from a listing of it in file mode
 * (folders and video files only); null when it holds a video. A folder's own videos count, not
 * those of its sub-folders; "sample" files do not count.
 */
export function videoProblem(path: string, listing: BrowseResponse | null | undefined): string | null {
  if (!listing) return null;
  const p = path.trim().replace(/\/+$/, '');
  const entries = listing.entries ?? [];
  const videos = entries.filter((e) => !e.isDir && VIDEO_EXTENSIONS.test(e.name) && !/sample/i.test(e.name));
  if (listing.currentPath.replace(/\/+$/, '') === p) {
    if (videos.length > 0) return null;
    const subfolders = entries.filter((e) => e.isDir).length;
    return subfolders > 0
      ? `This folder holds no video file of its own (only ${plural(subfolders, 'sub-folder')}): open the folder or file of the release itself.`
      : 'This folder holds no video file: open the folder or file of the release.';
  }
  // A file: the listing is its folder's.
  const name = baseName(p);
  if (entries.some((e) => !e.isDir && e.name === name)) return null;
  return VIDEO_EXTENSIONS.test(name) ? null : `${name} is not a video file.`;
}
