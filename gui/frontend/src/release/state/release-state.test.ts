import { describe, expect, it } from 'vitest';
import type { DupeCheckSnapshot, DupeTrackerState } from '../../bridge/jobs';
import {
  KEPT_DUPE_CHECKS,
  lastUploads,
  needsMetadataPreview,
  standingDupeRows,
  storedScreenshots,
  storedUploadsFor,
  uploadedTrackers,
  videoProblem,
  withDupeCheck,
  type StoredRelease,
} from './release-state';
import type { BrowseResponse } from '../../bridge/types';
import { storedMayHaveTaken, storedRowState, storedUploadText } from './upload-rows';

// A release as the program sends it: each tracker's standing, decided there.
type Rec = { Tracker: string; Status: string; RequestSent?: boolean; Reason?: string; ClientsNotRead?: string; ID?: number };
const standing = (rec: Rec, beside?: Rec) => ({ Tracker: rec.Tracker.toUpperCase(), Standing: rec, Beside: beside ?? null });
const standings = (...list: Array<Rec | [Rec, Rec]>): StoredRelease => ({
  UploadStandings: list.map((x) => (Array.isArray(x) ? standing(x[0], x[1]) : standing(x))),
});

const entry = (name: string, isDir = false) => ({ name, path: `/r/${name}`, isDir, size: 1, modifiedAt: '' });
const listing = (currentPath: string, names: Array<[string, boolean?]>): BrowseResponse => ({ currentPath, parentPath: '/', mode: 'file', entries: names.map(([n, d]) => entry(n, d)) });

describe('a re-opened release', () => {
  it('names the trackers the history holds an upload to', () => {
    const history = [
      { Tracker: 'BLU', Status: 'uploaded' },
      { Tracker: 'AITHER', Status: 'failed' },
      { Tracker: 'blu', Status: 'uploaded' },
      { Tracker: 'LST', Status: 'pending' },
      { Tracker: 'HDB', Status: 'success' },
    ];
    expect(uploadedTrackers({ UploadHistory: history })).toEqual(['BLU', 'HDB']);
    expect(uploadedTrackers(null)).toEqual([]);
  });

  it('lists what is stored of the chosen trackers only, each once', () => {
    const s = standings({ Tracker: 'AITHER', Status: 'uploaded' });
    expect(storedUploadsFor(lastUploads(s), ['ldu', 'Aither', 'LDU'])).toEqual([
      { tracker: 'ldu', status: '' },
      { tracker: 'AITHER', status: 'uploaded', requestSent: false, reason: '' },
    ]);
  });

  it.each([
    ['stopped while the site held the answer', 'canceled'],
    ['killed before anything was stored', 'pending'],
    ['timed out after sending', 'failed'],
  ])('says after a restart that an upload whose request went out may be on the site: %s', (_name, status) => {
    const s = standings({ Tracker: 'FRIKI', Status: status, RequestSent: true }, { Tracker: 'BLU', Status: 'uploaded' });
    const [friki, blu] = lastUploads(s);
    expect(storedUploadText(friki)).toMatch(
      status === 'canceled'
        ? /^The upload to FRIKI was canceled after it was sent: the site may have taken it\. Check the site \(or run the duplicate search\) before uploading again/
        : /^The upload to FRIKI was sent, but the site did not answer: it may have taken it\. Check the site \(or run the duplicate search\)/,
    );
    expect(storedUploadText(blu)).toBe('uploaded');
  });

  it('says after a restart that the program stopped while the upload was under way, not that it was canceled', () => {
    const s = standings({ Tracker: 'FRIKI', Status: 'stopped', RequestSent: true });
    expect(storedUploadText(lastUploads(s)[0])).toMatch(/^The program stopped while the upload to FRIKI was under way, after it was sent: the site may have taken it\. Check the site/);
    const unsent = lastUploads(standings({ Tracker: 'FRIKI', Status: 'stopped' }))[0];
    expect(storedUploadText(unsent)).toBe('stopped with the program: it was under way when the program stopped, and nothing was sent');
  });

  it('says of a tracker left out of the upload why nothing was sent to it', () => {
    const s = { ...standings({ Tracker: 'LDU', Status: 'uploaded' }, { Tracker: 'AITHER', Status: 'left-out', Reason: 'AITHER bans the group that made this release' }), UploadHistory: [{ Tracker: 'LDU', Status: 'uploaded' }, { Tracker: 'AITHER', Status: 'left-out' }] };
    const aither = lastUploads(s)[1];
    expect(storedUploadText(aither)).toBe('left out: AITHER bans the group that made this release');
    expect(storedUploadText({ ...aither, reason: '' })).toBe('left out: nothing was sent');
    expect(storedRowState(aither)).toBe('blocked');
    // Left out is not uploaded: the next confirmation does not warn of a second copy there.
    expect(uploadedTrackers(s)).toEqual(['LDU']);
  });

  it('says after a restart that an upload stopped before it was sent never reached the site', () => {
    const s = standings({ Tracker: 'FRIKI', Status: 'not-sent' }, { Tracker: 'BLU', Status: 'uploaded' });
    const [friki] = lastUploads(s);
    expect(storedUploadText(friki)).toBe('not sent: the program stopped before the upload went out');
  });

  // A record that sent nothing (a tracker left out, a refusal before sending) never takes the place
  // of one that may have reached the site: that one speaks, and the later one is said beside it.
  it.each([
    ['left out', { Tracker: 'AITHER', Status: 'left-out', Reason: 'group loopb is banned on AITHER' }, 'left out: group loopb is banned on AITHER'],
    ['refused before sending', { Tracker: 'AITHER', Status: 'failed', Reason: 'AITHER: login failed' }, 'failed (AITHER: login failed)'],
  ])('keeps an upload that may be on the site before a later record that sent nothing: %s', (_name, later, words) => {
    const s = standings({ Tracker: 'LDU', Status: 'uploaded' }, [{ Tracker: 'AITHER', Status: 'failed', RequestSent: true, Reason: 'timed out' }, later]);
    const [ldu, aither] = lastUploads(s);
    expect(ldu).toEqual({ tracker: 'LDU', status: 'uploaded', requestSent: false, reason: '' });
    expect(aither.status).toBe('failed');
    expect(aither.requestSent).toBe(true);
    expect(storedMayHaveTaken(aither)).toBe(true);
    expect(storedUploadText(aither)).toMatch(/^The upload to AITHER was sent, but the site did not answer: it may have taken it\. .* Since then: (.*)\.$/);
    expect(storedUploadText(aither).endsWith(`Since then: ${words}.`)).toBe(true);
  });

  it('keeps an upload the site took before a later tracker left out, and a later upload that reached the site speaks alone', () => {
    const taken = lastUploads(standings([{ Tracker: 'AITHER', Status: 'uploaded' }, { Tracker: 'AITHER', Status: 'left-out', Reason: 'the user left it out' }]))[0];
    expect(storedUploadText(taken)).toBe('uploaded; since then: left out: the user left it out');
    const again = lastUploads(standings({ Tracker: 'AITHER', Status: 'uploaded', ID: 7 }))[0];
    expect(again).toEqual({ id: 7, tracker: 'AITHER', status: 'uploaded', requestSent: false, reason: '' });
  });

  it("says an upload with warnings in the client's words it is stored with", () => {
    const [blu] = lastUploads(standings({ Tracker: 'BLU', Status: 'uploaded-with-warnings', Reason: 'qBittorrent cannot find the files at /m: it is not seeding' }));
    expect(storedUploadText(blu)).toBe('uploaded with warnings: qBittorrent cannot find the files at /m: it is not seeding');
    expect(storedUploadText({ ...blu, reason: '' })).toBe('uploaded with warnings');
    // Kept from before the program started, its client not read yet: said beside the words.
    const notRead = 'qbittorrent not read yet since the program started: this is what it said before';
    const [kept] = lastUploads(standings({ Tracker: 'BLU', Status: 'uploaded', ClientsNotRead: notRead }));
    expect(storedUploadText(kept)).toBe(`uploaded (${notRead})`);
  });

  it('takes each tracker\'s standing from the program and infers none from the records', () => {
    // The records alone say nothing here: what stands is the program's answer.
    const s: StoredRelease = { ...standings([{ Tracker: 'BLU', Status: 'uploaded' }, { Tracker: 'BLU', Status: 'Failed' }]), UploadHistory: [{ Tracker: 'LST', Status: 'pending' }] };
    expect(lastUploads(s)).toEqual([{ tracker: 'BLU', status: 'uploaded', requestSent: false, reason: '', beside: { status: 'failed', reason: '' } }]);
    expect(lastUploads({ UploadHistory: [{ Tracker: 'BLU', Status: 'uploaded' }] })).toEqual([]);
    expect(lastUploads(null)).toEqual([]);
  });
});

describe('what a re-opened release has stored', () => {
  // Two frames and a menu image captured, one frame and the menu image chosen.
  const stored: StoredRelease = {
    Screenshots: [
      { ImagePath: '/t/R-01-ss_00004000.png', Timestamp: 4.0005, Width: 1920, Height: 1080, Purpose: 'final' },
      { ImagePath: '/t/R-00-ss_00001584.png', Timestamp: 38 / 23.976, Width: 1920, Height: 1080, Purpose: 'final' },
      { ImagePath: '/t/R-DVD-MENU-01.png', Timestamp: 0, Width: 720, Height: 480, Purpose: 'menu' },
    ],
    FinalSelections: [
      { ImagePath: '/t/R-DVD-MENU-01.png', Order: 0, Source: 'dvd_menu' },
      { ImagePath: '/t/R-01-ss_00004000.png', Order: 2, Source: 'generated' },
      { ImagePath: '/t/R-00-ss_00001584.png', Order: 1, Source: 'generated' },
    ],
  };

  it('lists the stored frames with the time and size their rows hold, menu images apart', () => {
    const { captured, finals } = storedScreenshots(stored);
    expect(captured.map((c) => [c.Path, c.TimestampSeconds, c.Width, c.Height])).toEqual([
      ['/t/R-00-ss_00001584.png', 38 / 23.976, 1920, 1080],
      ['/t/R-01-ss_00004000.png', 4.0005, 1920, 1080],
    ]);
    expect(finals.map((f) => [f.Path, f.Index, f.TimestampSeconds])).toEqual([
      ['/t/R-00-ss_00001584.png', 0, 38 / 23.976],
      ['/t/R-01-ss_00004000.png', 1, 4.0005],
    ]);
    expect(storedScreenshots(stored).menus.map((m) => [m.Path, m.Purpose, m.Width])).toEqual([['/t/R-DVD-MENU-01.png', 'menu', 720]]);
    expect(storedScreenshots(null)).toEqual({ captured: [], finals: [], menus: [] });
  });

  it('knows a refusal for want of a metadata preview from a failure', () => {
    expect(needsMetadataPreview('gui: core: screenshot plan requires metadata preview')).toBe(true);
    expect(needsMetadataPreview('gui: core: screenshots service not configured')).toBe(false);
    expect(needsMetadataPreview(undefined)).toBe(false);
  });
});

describe('opening a path', () => {
  it('says so when a folder has no video of its own', () => {
    expect(videoProblem('/r', listing('/r', [['film.mkv']]))).toBeNull();
    expect(videoProblem('/r/', listing('/r', [['film-sample.mkv'], ['Extras', true]]))).toMatch(/no video file of its own \(only 1 sub-folder\)/);
    expect(videoProblem('/r', listing('/r', []))).toBe('This folder holds no video file: open the folder or file of the release.');
  });

  it('takes a video file, and says when a file is not one', () => {
    expect(videoProblem('/r/film.mkv', listing('/r', [['film.mkv']]))).toBeNull();
    expect(videoProblem('/r/notes.txt', listing('/r', [['film.mkv']]))).toBe('notes.txt is not a video file.');
    expect(videoProblem('/r/x', null)).toBeNull();
  });
});

describe('a duplicate check once other trackers are chosen', () => {
  const row = (tracker: string, status: string, result: unknown = { Filtered: [] }): DupeTrackerState => ({ tracker, status, message: '', result, startedAt: '', finishedAt: '' });
  const check = (id: string, finishedAt: string, rows: DupeTrackerState[], status = 'completed'): DupeCheckSnapshot => ({
    jobID: id, sourcePath: '/r', status, trackers: rows, completedCount: rows.length, totalCount: rows.length, error: '', startedAt: '', finishedAt,
  });
  const hit = { Filtered: [{ Name: 'Film 2021', Link: 'http://127.0.0.1/t/1', SizeText: '', Type: '', Res: '' }] };
  const aither = check('a', '2025-01-02T10:00:00Z', [row('AITHER', 'completed')]);

  it('stays valid for the trackers it searched: only a tracker added after it reads not searched', () => {
    const checks = withDupeCheck([], aither);
    expect(standingDupeRows(checks, ['aither', 'LDU']).map((r) => [r.tracker, r.row?.status ?? null])).toEqual([['aither', 'completed'], ['LDU', null]]);
  });

  it('takes for each tracker the newest finished check that looked at it', () => {
    const both = check('b', '2025-01-02T11:00:00Z', [row('AITHER', 'completed', hit), row('LDU', 'failed', { Error: 'LDU search failed (status=500)' })]);
    // A later check that was canceled before it reached LDU says nothing of LDU.
    const later = check('c', '2025-01-02T12:00:00Z', [row('AITHER', 'completed'), row('LDU', 'running', null)], 'canceled');
    const checks = [aither, later, both].reduce(withDupeCheck, [] as DupeCheckSnapshot[]);
    expect(checks.map((c) => c.jobID)).toEqual(['c', 'b', 'a']);
    expect(standingDupeRows(checks, ['AITHER', 'LDU', 'BLU']).map((r) => [r.tracker, r.row?.status ?? null])).toEqual([['AITHER', 'completed'], ['LDU', 'failed'], ['BLU', null]]);
  });

  it('keeps finished checks only, once each, the newest first and no more than it can use', () => {
    expect(withDupeCheck([], check('r', '', [row('AITHER', 'running', null)], 'running'))).toEqual([]);
    const again = withDupeCheck(withDupeCheck([], aither), { ...aither, trackers: [row('AITHER', 'completed', hit)] });
    expect(again).toHaveLength(1);
    expect(standingDupeRows(again, ['AITHER'])[0].row?.result).toEqual(hit);
    let many: DupeCheckSnapshot[] = [];
    for (let i = 0; i < KEPT_DUPE_CHECKS + 3; i++) many = withDupeCheck(many, check(`j${i}`, `2025-01-02T10:${String(i).padStart(2, '0')}:00Z`, [row(`T${i}`, 'completed')]));
    expect(many).toHaveLength(KEPT_DUPE_CHECKS);
    expect(many[0].jobID).toBe(`j${KEPT_DUPE_CHECKS + 2}`);
  });
});
