// What the stored record of a release holds, as the panels list it (the frames, the final choice,
// the uploads to each tracker, the duplicate checks that ended); whether a step is done is the
// program's answer, not read from here. And what Open can tell before any lookup: a folder
// without a video.

import { dupeOutcome } from './dupes';
import { isJobFinished, type DupeCheckSnapshot, type DupeTrackerState } from '../../bridge/jobs';
import type { BrowseResponse, PlaylistSelection, ScreenshotImage } from '../../bridge/types';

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
  /** ClientsNotRead: the program's words when the clients kept with the record were not read yet since it started. */
  UploadHistory?: StoredUploadRecord[] | null;
  /** What each tracker's site may hold, as the program decides it: the record that stands, and a newer one that sent nothing beside it. */
  UploadStandings?: StoredUploadStanding[] | null;
}

/** One stored upload record as the program sends it. */
export interface StoredUploadRecord {
  ID?: number;
  Tracker: string;
  Status: string;
  CreatedAt?: string;
  RequestSent?: boolean;
  Reason?: string;
  ClientsNotRead?: string;
  /** Its torrent clients lack its torrent's files or do not hold it, and its torrent can be handed to them again. */
  CanHandToClient?: boolean;
  /** Where handing it over again would change nothing: what the user can do instead. */
  HandOverMend?: string;
}

/** A tracker's standing as the program decides it. */
export interface StoredUploadStanding {
  Tracker: string;
  Standing: StoredUploadRecord;
  Beside?: StoredUploadRecord | null;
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

/** A tracker's last stored upload of the release. */
export interface StoredUpload {
  /** The stored record's id; absent for a tracker never uploaded to. */
  id?: number;
  tracker: string;
  /** "pending", "failed", "uploaded", "uploaded-with-warnings", "canceled", "not-sent"… as read; "" for none. */
  status: string;
  /** Its request went out and no answer of the site was stored (the program stopped, or it timed out). */
  requestSent?: boolean;
  /** Why it failed, as stored. */
  reason?: string;
  /** A newer record of the tracker that sent nothing (left out, refused before sending), said beside this one. */
  beside?: { status: string; reason: string };
  /** Its clients were not read yet since the program started, in the program's words; what it says of them is older. */
  notRead?: string;
  /** The site took it and its clients lack the files or do not hold the torrent: it can be handed to them again. */
  canHandToClient?: boolean;
  /** Where handing it over again would change nothing: what the user can do instead. */
  handOverMend?: string;
}

/** A stored record as a tracker's row reads it. */
export function storedUploadOf(u: StoredUploadRecord): StoredUpload {
  const row: StoredUpload = { tracker: (u.Tracker ?? '').trim(), status: (u.Status ?? '').trim().toLowerCase(), requestSent: u.RequestSent === true, reason: (u.Reason ?? '').trim() };
  if (u.ID) row.id = u.ID;
  const notRead = (u.ClientsNotRead ?? '').trim();
  if (notRead) row.notRead = notRead;
  if (u.CanHandToClient === true && row.id) row.canHandToClient = true;
  const mend = (u.HandOverMend ?? '').trim();
  if (mend) row.handOverMend = mend;
  return row;
}

/**
 * What speaks for each tracker, as the program's standings say it: the record that stands for what
 * its site may hold, with a newer record that sent nothing beside it. Nothing is inferred here.
 */
export function lastUploads(s: StoredRelease | null | undefined): StoredUpload[] {
  return (s?.UploadStandings ?? []).map((st) => {
    const row = storedUploadOf(st.Standing);
    if (st.Beside) row.beside = { status: (st.Beside.Status ?? '').trim().toLowerCase(), reason: (st.Beside.Reason ?? '').trim() };
    return row;
  });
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

function plural(n: number, one: string, many = `${one}s`): string {
  return `${n} ${n === 1 ? one : many}`;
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
