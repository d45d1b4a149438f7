import { describe, expect, it } from 'vitest';
import type { DupeCheckSnapshot, DupeTrackerState } from './jobs';
import {
  boardForTrackers,
  boardFromStored,
  boardWithPlaylistChoice,
  dupeStepFromChecks,
  KEPT_DUPE_CHECKS,
  lastUploads,
  needsMetadataPreview,
  standingDupeCheck,
  standingDupeRows,
  storedScreenshots,
  storedUploadsFor,
  storedUploadText,
  uploadedTrackers,
  videoProblem,
  withDupeCheck,
  type StoredRelease,
} from './release-state';
import { uploadGate } from './upload-gate';
import { freshBoard, updateStep } from './steps';
import type { BrowseResponse } from './types';

const entry = (name: string, isDir = false) => ({ name, path: `/r/${name}`, isDir, size: 1, modifiedAt: '' });
const listing = (currentPath: string, names: Array<[string, boolean?]>): BrowseResponse => ({ currentPath, parentPath: '/', mode: 'file', entries: names.map(([n, d]) => entry(n, d)) });

describe('a re-opened release', () => {
  it('shows the stored results as done, and neither a stored preview nor uploaded links as more than they are', () => {
    const b = boardFromStored(freshBoard(), {
      MetadataUpdatedAt: '2025-01-02T03:04:05Z',
      Screenshots: [{}, {}],
      FinalSelections: [],
      UploadedImages: [{}, {}, {}],
      LatestUploadStatus: 'uploaded',
      UploadHistory: [{ Tracker: 'BLU', Status: 'uploaded' }, { Tracker: 'AITHER', Status: 'failed' }],
    }, ['BLU', 'AITHER']);
    // The prepared metadata went with the core that made it: the panel would be empty.
    expect(b.metadata).toEqual({ state: 'idle', note: 'Previewed earlier; preview again to go on with this release' });
    expect(b.images).toEqual({ state: 'done', note: '3 links stored' });
    // Links were uploaded, but no final choice is stored.
    expect(b.screenshots).toEqual({ state: 'idle', note: '2 screenshots captured, none chosen yet' });
    // The last upload of each tracker, not the newest row alone: AITHER failed.
    expect(b.upload).toEqual({ state: 'failed', note: 'Last upload: BLU uploaded, AITHER failed' });
    expect(b.dupes.state).toBe('idle');
    expect(boardFromStored(freshBoard(), { FinalSelections: [{}], LatestUploadStatus: 'failed' }, ['BLU']).screenshots).toEqual({ state: 'done', note: '1 screenshot in the final choice (stored)' });
  });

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

  it.each([
    ['every tracker uploaded', [['BLU', 'uploaded'], ['AITHER', 'success']], { state: 'done', note: 'Last upload: BLU uploaded, AITHER uploaded' }],
    ['one still pending with no job of this program', [['BLU', 'uploaded'], ['AITHER', 'pending']], { state: 'idle', note: 'Last upload: BLU uploaded, AITHER pending' }],
    // The site took it; the torrent did not reach the client: uploaded, with a warning.
    ['one uploaded with warnings', [['BLU', 'uploaded-with-warnings'], ['AITHER', 'uploaded']], { state: 'warned', note: 'Last upload: BLU uploaded with warnings, AITHER uploaded' }],
    ['one uploaded with warnings, one failed', [['BLU', 'uploaded-with-warnings'], ['AITHER', 'failed']], { state: 'failed', note: 'Last upload: BLU uploaded with warnings, AITHER failed' }],
    ['an older success under a newer failure', [['BLU', 'failed'], ['blu', 'uploaded']], { state: 'failed', note: 'Last upload: BLU failed' }],
    // Cancelled, or stopped with the program, before anything was sent: canceled, not failed.
    ['one canceled before sending', [['BLU', 'uploaded'], ['AITHER', 'canceled']], { state: 'canceled', note: 'Last upload: BLU uploaded, AITHER canceled' }],
    ['one stopped with the program before sending', [['AITHER', 'stopped']], { state: 'canceled', note: 'Last upload: AITHER stopped with the program' }],
    ['one canceled, one failed', [['BLU', 'canceled'], ['AITHER', 'failed']], { state: 'failed', note: 'Last upload: BLU canceled, AITHER failed' }],
  ])('shows the last stored upload of each tracker: %s', (_name, rows, want) => {
    const s = { LatestUploadStatus: rows[0][1], UploadHistory: rows.map(([Tracker, Status]) => ({ Tracker, Status })) };
    const chosen = [...new Set(rows.map(([t]) => t.toUpperCase()))];
    expect(boardFromStored(freshBoard(), s, chosen).upload).toEqual(want);
    // A panel that follows a job of this program has said more.
    expect(boardFromStored(updateStep(freshBoard(), 'upload', 'running', 'Uploading…'), s, chosen).upload.state).toBe('running');
  });

  it('says of the Upload step only what is stored of the chosen trackers', () => {
    const s = { LatestUploadStatus: 'uploaded', UploadHistory: [{ Tracker: 'AITHER', Status: 'uploaded' }] };
    // Never uploaded to LDU: the step is not done, whatever AITHER got.
    expect(boardFromStored(freshBoard(), s, ['LDU']).upload).toEqual({ state: 'idle', note: '' });
    expect(boardFromStored(freshBoard(), s, ['aither', 'LDU']).upload).toEqual({ state: 'idle', note: 'Last upload: AITHER uploaded, LDU not uploaded yet' });
    expect(boardFromStored(freshBoard(), s, ['AITHER']).upload).toEqual({ state: 'done', note: 'Last upload: AITHER uploaded' });
    expect(storedUploadsFor(lastUploads(s), ['ldu', 'Aither', 'LDU'])).toEqual([
      { tracker: 'ldu', status: '' },
      { tracker: 'AITHER', status: 'uploaded', requestSent: false, reason: '' },
    ]);
  });

  it('says what is known of newly chosen trackers: no check of theirs, and their own stored uploads', () => {
    const s = { UploadHistory: [{ Tracker: 'AITHER', Status: 'uploaded-with-warnings' }] };
    let b = updateStep(updateStep(updateStep(freshBoard(), 'open', 'done'), 'dupes', 'done', 'No duplicates found'), 'upload', 'done', 'Uploaded to AITHER');
    b = boardForTrackers(b, s, ['LDU']);
    expect(b.dupes).toEqual({ state: 'idle', note: 'Not run for LDU' });
    expect(b.upload).toEqual({ state: 'idle', note: 'Not run for LDU' });
    expect(b.open.state).toBe('done');
    expect(boardForTrackers(b, s, ['AITHER']).upload).toEqual({ state: 'warned', note: 'Last upload: AITHER uploaded with warnings' });
  });

  it.each([
    ['stopped while the site held the answer', 'canceled'],
    ['killed before anything was stored', 'pending'],
    ['timed out after sending', 'failed'],
  ])('says after a restart that an upload whose request went out may be on the site: %s', (_name, status) => {
    const s = { UploadHistory: [{ Tracker: 'FRIKI', Status: status, RequestSent: true }, { Tracker: 'BLU', Status: 'uploaded' }] };
    expect(boardFromStored(freshBoard(), s, ['FRIKI', 'BLU']).upload).toEqual({
      state: 'failed',
      note: `Last upload: FRIKI ${status}, BLU uploaded. The last upload to FRIKI was sent and no answer came: the site may have it. Check the site (or run the duplicate search) first: uploading again would make a second copy.`,
    });
    const [friki, blu] = lastUploads(s);
    expect(storedUploadText(friki)).toMatch(
      status === 'canceled'
        ? /^The upload to FRIKI was canceled after it was sent: the site may have taken it\. Check the site \(or run the duplicate search\) before uploading again/
        : /^The upload to FRIKI was sent, but the site did not answer: it may have taken it\. Check the site \(or run the duplicate search\)/,
    );
    expect(storedUploadText(blu)).toBe('uploaded');
  });

  it('says after a restart that the program stopped while the upload was under way, not that it was canceled', () => {
    const s = { UploadHistory: [{ Tracker: 'FRIKI', Status: 'stopped', RequestSent: true }] };
    expect(boardFromStored(freshBoard(), s, ['FRIKI']).upload).toEqual({
      state: 'failed',
      note: 'Last upload: FRIKI stopped with the program. The last upload to FRIKI was sent and no answer came: the site may have it. Check the site (or run the duplicate search) first: uploading again would make a second copy.',
    });
    expect(storedUploadText(lastUploads(s)[0])).toMatch(/^The program stopped while the upload to FRIKI was under way, after it was sent: the site may have taken it\. Check the site/);
    const unsent = lastUploads({ UploadHistory: [{ Tracker: 'FRIKI', Status: 'stopped' }] })[0];
    expect(storedUploadText(unsent)).toBe('stopped with the program: it was under way when the program stopped, and nothing was sent');
  });

  it('says after a restart that an upload stopped before it was sent never reached the site', () => {
    const s = { UploadHistory: [{ Tracker: 'FRIKI', Status: 'not-sent' }, { Tracker: 'BLU', Status: 'uploaded' }] };
    expect(boardFromStored(freshBoard(), s, ['FRIKI', 'BLU']).upload).toEqual({ state: 'failed', note: 'Last upload: FRIKI not sent, BLU uploaded' });
    const [friki] = lastUploads(s);
    expect(storedUploadText(friki)).toBe('not sent: the program stopped before the upload went out');
  });

  it('keeps the latest stored upload per tracker, newest first', () => {
    const history = [
      { Tracker: 'BLU', Status: 'Failed' },
      { Tracker: 'blu', Status: 'uploaded' },
      { Tracker: ' ', Status: 'uploaded' },
      { Tracker: 'LST', Status: 'pending' },
    ];
    expect(lastUploads({ UploadHistory: history })).toEqual([
      { tracker: 'BLU', status: 'failed', requestSent: false, reason: '' },
      { tracker: 'LST', status: 'pending', requestSent: false, reason: '' },
    ]);
    expect(lastUploads(null)).toEqual([]);
  });

  it('says when screenshots were captured but none chosen, and leaves what the panels said', () => {
    const b = boardFromStored(updateStep(freshBoard(), 'metadata', 'failed', 'no TMDB key'), {
      MetadataUpdatedAt: '0001-01-01T00:00:00Z',
      Screenshots: [{}],
      FinalSelections: null,
      UploadedImages: null,
    }, ['BLU']);
    expect(b.metadata).toEqual({ state: 'failed', note: 'no TMDB key' });
    expect(b.screenshots).toEqual({ state: 'idle', note: '1 screenshot captured, none chosen yet' });
    expect(b.images.state).toBe('idle');
    const fresh = freshBoard();
    expect(boardFromStored(fresh, null, ['BLU'])).toBe(fresh);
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

  it('fills every step whose result is stored: frames, DVD menus, the playlist choice', () => {
    const b = boardFromStored(freshBoard(), { ...stored, PlaylistSelection: { SelectedPlaylists: ['00800.mpls', '00801.mpls'], UseAll: false } }, []);
    expect(b.screenshots).toEqual({ state: 'done', note: '2 screenshots in the final choice (stored)' });
    expect(b.menus).toEqual({ state: 'done', note: '1 menu image stored' });
    expect(b.playlists).toEqual({ state: 'done', note: '2 chosen (stored)' });
    // A chosen menu image alone is no final choice of frames.
    const menusOnly = boardFromStored(freshBoard(), { Screenshots: [stored.Screenshots![2]], FinalSelections: [stored.FinalSelections![0]] }, []);
    expect(menusOnly.screenshots.state).toBe('idle');
    expect(menusOnly.menus.state).toBe('done');
    // The choice stored under the BDMV folder, read at Open; an empty choice says nothing.
    expect(boardWithPlaylistChoice(freshBoard(), { UseAll: true, SelectedPlaylists: [] }).playlists).toEqual({ state: 'done', note: 'Every playlist (stored)' });
    expect(boardWithPlaylistChoice(freshBoard(), { UseAll: false, SelectedPlaylists: null }).playlists.state).toBe('idle');
    const saved = updateStep(freshBoard(), 'playlists', 'done', '1 chosen');
    expect(boardWithPlaylistChoice(saved, { UseAll: true })).toBe(saved);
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
    expect(dupeStepFromChecks(checks, ['AITHER', 'LDU'])).toEqual({ state: 'idle', note: 'Not run for LDU · AITHER: no duplicates found' });
    expect(dupeStepFromChecks(checks, ['AITHER'])).toEqual({ state: 'done', note: 'No duplicates found' });
    expect(dupeStepFromChecks(checks, ['LDU'])).toEqual({ state: 'idle', note: 'Not run for LDU' });
    // The confirmation names LDU alone as not searched.
    const ready = updateStep(updateStep(freshBoard(), 'metadata', 'done'), 'screenshots', 'done');
    expect(uploadGate(ready, ['AITHER', 'LDU'], standingDupeCheck(checks, ['AITHER', 'LDU'])).warnings).toEqual([
      'LDU has not been searched for duplicates of this release: it is not known whether the release is already there.',
    ]);
    // The step list says the same once LDU is chosen beside AITHER.
    const b = boardForTrackers(updateStep(freshBoard(), 'dupes', 'done', 'No duplicates found'), null, ['AITHER', 'LDU'], checks);
    expect(b.dupes).toEqual({ state: 'idle', note: 'Not run for LDU · AITHER: no duplicates found' });
  });

  it('takes for each tracker the newest finished check that looked at it', () => {
    const both = check('b', '2025-01-02T11:00:00Z', [row('AITHER', 'completed', hit), row('LDU', 'failed', { Error: 'LDU search failed (status=500)' })]);
    // A later check that was canceled before it reached LDU says nothing of LDU.
    const later = check('c', '2025-01-02T12:00:00Z', [row('AITHER', 'completed'), row('LDU', 'running', null)], 'canceled');
    const checks = [aither, later, both].reduce(withDupeCheck, [] as DupeCheckSnapshot[]);
    expect(checks.map((c) => c.jobID)).toEqual(['c', 'b', 'a']);
    expect(standingDupeCheck(checks, ['AITHER', 'LDU', 'BLU'])).toEqual({ searched: ['AITHER'], failed: ['LDU'], hits: [], skipped: [] });
    expect(dupeStepFromChecks(checks, ['AITHER', 'LDU'])).toEqual({ state: 'failed', note: 'Search failed on LDU' });
    expect(standingDupeCheck(checks, ['BLU'])).toBeNull();
  });

  it('keeps finished checks only, once each, the newest first and no more than it can use', () => {
    expect(withDupeCheck([], check('r', '', [row('AITHER', 'running', null)], 'running'))).toEqual([]);
    const again = withDupeCheck(withDupeCheck([], aither), { ...aither, trackers: [row('AITHER', 'completed', hit)] });
    expect(again).toHaveLength(1);
    expect(standingDupeCheck(again, ['AITHER'])?.hits).toEqual(['AITHER']);
    let many: DupeCheckSnapshot[] = [];
    for (let i = 0; i < KEPT_DUPE_CHECKS + 3; i++) many = withDupeCheck(many, check(`j${i}`, `2025-01-02T10:${String(i).padStart(2, '0')}:00Z`, [row(`T${i}`, 'completed')]));
    expect(many).toHaveLength(KEPT_DUPE_CHECKS);
    expect(many[0].jobID).toBe(`j${KEPT_DUPE_CHECKS + 2}`);
  });
});
