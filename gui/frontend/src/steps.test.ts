import { describe, expect, it } from 'vitest';
import { boardSummary, freshBoard, nextStep, STALE_NOTE, staleAfter, stateOfJob, stateOfProgress, stateOfTrackerUpload, trackerUploadWarned, trackerUploadWarning, updateStep, visibleSteps } from './steps';

describe('release steps', () => {
  it('show playlists for Blu-ray and menus for DVD folders only', () => {
    const base = ['open', 'metadata', 'screenshots', 'images', 'description', 'dupes', 'dryrun', 'upload'];
    expect(visibleSteps('')).toEqual(base);
    expect(visibleSteps('bdmv')).toContain('playlists');
    expect(visibleSteps('BDMV')).not.toContain('menus');
    expect(visibleSteps('DVD')).toEqual(['open', 'metadata', 'screenshots', 'menus', 'images', 'description', 'dupes', 'dryrun', 'upload']);
  });

  it('ask a Blu-ray for its playlists before anything made from them', () => {
    const steps = visibleSteps('BDMV');
    expect(steps.slice(0, 3)).toEqual(['open', 'playlists', 'metadata']);
    expect(nextStep(updateStep(freshBoard(), 'open', 'done'), steps, 'open')).toBe('playlists');
  });

  it('leave the steps after a changed one to be done again', () => {
    const steps = visibleSteps('BDMV');
    let b = freshBoard();
    for (const id of ['open', 'playlists', 'metadata', 'screenshots'] as const) b = updateStep(b, id, 'done', 'ok');
    b = updateStep(b, 'dryrun', 'failed', 'no name');
    const after = staleAfter(b, steps, 'playlists');
    expect(after.open).toEqual(b.open);
    expect(after.playlists).toEqual(b.playlists);
    expect(after.metadata).toEqual({ state: 'idle', note: STALE_NOTE });
    expect(after.screenshots).toEqual({ state: 'idle', note: STALE_NOTE });
    expect(after.dryrun).toEqual({ state: 'idle', note: STALE_NOTE });
    expect(after.images).toBe(b.images);
    expect(staleAfter(b, steps, 'menus')).toBe(b);
  });

  it('change one step at a time and keep the board when nothing changes', () => {
    const b0 = freshBoard();
    const b1 = updateStep(b0, 'metadata', 'running', 'looking up');
    expect(b1).not.toBe(b0);
    expect(b0.metadata.state).toBe('idle');
    expect(updateStep(b1, 'metadata', 'running', 'looking up')).toBe(b1);
    const b2 = updateStep(b1, 'metadata', 'failed', 'no TMDB key');
    expect(b2.metadata).toEqual({ state: 'failed', note: 'no TMDB key' });
    expect(boardSummary(b2, visibleSteps(''))).toEqual({ idle: 7, running: 0, done: 0, failed: 1 });
  });

  it('lead to the next step not done, skipping done ones, then back to skipped ones', () => {
    const steps = visibleSteps('');
    let b = updateStep(freshBoard(), 'open', 'done');
    b = updateStep(b, 'screenshots', 'done');
    expect(nextStep(b, steps, 'open')).toBe('metadata');
    b = updateStep(b, 'metadata', 'done');
    expect(nextStep(b, steps, 'metadata')).toBe('images');
    // A failed step is still to do.
    b = updateStep(b, 'dryrun', 'failed');
    expect(nextStep(b, steps, 'dupes')).toBe('dryrun');
    expect(nextStep(b, steps, 'upload')).toBe('images');
    for (const id of steps) b = updateStep(b, id, 'done');
    expect(nextStep(b, steps, 'dupes')).toBeNull();
  });

  it('read job and tracker statuses', () => {
    const jobs: Array<[string | undefined, string]> = [
      [undefined, 'idle'],
      ['queued', 'running'],
      ['running', 'running'],
      ['completed', 'done'],
      [' Completed ', 'done'],
      ['completed_with_errors', 'failed'],
      ['failed', 'failed'],
      ['canceled', 'failed'],
    ];
    for (const [status, want] of jobs) expect([status, stateOfJob(status)]).toEqual([status, want]);
    const trackers: Array<[string, string]> = [
      ['queued', 'idle'],
      ['running', 'running'],
      ['success', 'done'],
      ['uploaded-with-warnings', 'done'],
      ['failed', 'failed'],
      ['canceled', 'failed'],
    ];
    for (const [status, want] of trackers) expect([status, stateOfTrackerUpload(status)]).toEqual([status, want]);
  });

  it('tell an upload with warnings apart and give its warning', () => {
    expect(trackerUploadWarned('uploaded-with-warnings')).toBe(true);
    expect(trackerUploadWarned('success')).toBe(false);
    expect(trackerUploadWarned(undefined)).toBe(false);
    const warned = { status: 'uploaded-with-warnings', message: 'BLU uploaded with warnings: save torrent: disk full' };
    expect(trackerUploadWarning({ ...warned, warning: ' save torrent: disk full ' })).toBe('save torrent: disk full');
    // The field alone carries the warning: the words in a message are not read.
    expect(trackerUploadWarning(warned)).toBe('');
    const wordsOnly = { status: 'success', message: 'BLU uploaded with warnings: x' };
    expect(trackerUploadWarned(wordsOnly.status)).toBe(false);
    expect(trackerUploadWarning(wordsOnly)).toBe('');
    expect(trackerUploadWarning({ status: 'success', warning: 'stale' })).toBe('');
  });

  it('read progress statuses: a finished task is done, so its bar is whole', () => {
    const cases: Array<[string, string]> = [
      ['completed', 'done'],
      ['success', 'done'],
      ['failed', 'failed'],
      ['hashing', 'running'],
      ['', 'idle'],
    ];
    for (const [status, want] of cases) expect([status, stateOfProgress(status)]).toEqual([status, want]);
  });
});
