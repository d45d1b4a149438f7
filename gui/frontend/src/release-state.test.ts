import { describe, expect, it } from 'vitest';
import { boardFromStored, lastUploads, uploadedTrackers, videoProblem } from './release-state';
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
    });
    // The prepared metadata went with the core that made it: the panel would be empty.
    expect(b.metadata).toEqual({ state: 'idle', note: 'Previewed earlier; preview again to go on with this release' });
    expect(b.images).toEqual({ state: 'done', note: '3 links stored' });
    // Links were uploaded, but no final choice is stored.
    expect(b.screenshots).toEqual({ state: 'idle', note: '2 screenshots captured, none chosen yet' });
    // The last upload of each tracker, not the newest row alone: AITHER failed.
    expect(b.upload).toEqual({ state: 'failed', note: 'Last upload: BLU uploaded, AITHER failed' });
    expect(b.dupes.state).toBe('idle');
    expect(boardFromStored(freshBoard(), { FinalSelections: [{}], LatestUploadStatus: 'failed' }).screenshots).toEqual({ state: 'done', note: '1 screenshot in the final choice (stored)' });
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
    ['one uploaded with warnings', [['BLU', 'uploaded-with-warnings']], { state: 'failed', note: 'Last upload: BLU uploaded with warnings' }],
    ['an older success under a newer failure', [['BLU', 'failed'], ['blu', 'uploaded']], { state: 'failed', note: 'Last upload: BLU failed' }],
  ])('shows the last stored upload of each tracker: %s', (_name, rows, want) => {
    const s = { LatestUploadStatus: rows[0][1], UploadHistory: rows.map(([Tracker, Status]) => ({ Tracker, Status })) };
    expect(boardFromStored(freshBoard(), s).upload).toEqual(want);
    // A panel that follows a job of this program has said more.
    expect(boardFromStored(updateStep(freshBoard(), 'upload', 'running', 'Uploading…'), s).upload.state).toBe('running');
  });

  it('keeps the latest stored upload per tracker, newest first', () => {
    const history = [
      { Tracker: 'BLU', Status: 'Failed' },
      { Tracker: 'blu', Status: 'uploaded' },
      { Tracker: ' ', Status: 'uploaded' },
      { Tracker: 'LST', Status: 'pending' },
    ];
    expect(lastUploads({ UploadHistory: history })).toEqual([
      { tracker: 'BLU', status: 'failed' },
      { tracker: 'LST', status: 'pending' },
    ]);
    expect(lastUploads(null)).toEqual([]);
  });

  it('says when screenshots were captured but none chosen, and leaves what the panels said', () => {
    const b = boardFromStored(updateStep(freshBoard(), 'metadata', 'failed', 'no TMDB key'), {
      MetadataUpdatedAt: '0001-01-01T00:00:00Z',
      Screenshots: [{}],
      FinalSelections: null,
      UploadedImages: null,
    });
    expect(b.metadata).toEqual({ state: 'failed', note: 'no TMDB key' });
    expect(b.screenshots).toEqual({ state: 'idle', note: '1 screenshot captured, none chosen yet' });
    expect(b.images.state).toBe('idle');
    const fresh = freshBoard();
    expect(boardFromStored(fresh, null)).toBe(fresh);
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
