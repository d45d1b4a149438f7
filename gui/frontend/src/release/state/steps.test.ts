import { describe, expect, it } from 'vitest';
import type { UploadSnapshot, UploadTrackerState } from '../../bridge/jobs';
import { boardSummary, freshBoard, nextButton, nextStep, nextStepLabel, retryPlan, uploadStepState, stateOfJob, stateOfProgress, stateOfTrackerUpload, trackerUploadWarned, trackerUploadWarning, updateStep, visibleSteps, waitsOnRerun } from './steps';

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

  it('change one step at a time and keep the board when nothing changes', () => {
    const b0 = freshBoard();
    const b1 = updateStep(b0, 'metadata', 'running', 'looking up');
    expect(b1).not.toBe(b0);
    expect(b0.metadata.state).toBe('idle');
    expect(updateStep(b1, 'metadata', 'running', 'looking up')).toBe(b1);
    const b2 = updateStep(b1, 'metadata', 'failed', 'no TMDB key');
    expect(b2.metadata).toEqual({ state: 'failed', note: 'no TMDB key' });
    expect(boardSummary(b2, visibleSteps(''))).toEqual({ idle: 7, running: 0, done: 0, warned: 0, failed: 1, canceled: 0, stale: 0, blocked: 0 });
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

  it('say "All steps done" only when every step is', () => {
    const steps = visibleSteps('');
    let b = freshBoard();
    for (const id of steps) b = updateStep(b, id, 'done');
    expect(nextStepLabel(b, steps, 'upload')).toBe('All steps done');
    // The upload failed while on its own step: it is the one left, not done.
    b = updateStep(b, 'upload', 'failed', 'BLU: the site answered 500');
    expect(nextStepLabel(b, steps, 'upload')).toBe('Upload is the step left');
    expect(nextStepLabel(b, steps, 'dupes')).toBe('Next: Upload →');
    // Once it ended, it is no longer left: what is left is what blocks the others.
    b = updateStep(b, 'upload', 'done');
    b = updateStep(b, 'metadata', 'blocked', 'Tracker rules block LDU');
    expect(nextStepLabel(b, steps, 'upload')).toBe('No step left to run: Metadata is blocked');
    expect(nextStepLabel(b, steps, 'metadata')).toBe('No step left to run: Metadata is blocked');
  });

  it('name an earlier step still to do as one to go back to, never as the next', () => {
    const steps = visibleSteps('');
    let b = freshBoard();
    for (const id of steps) b = updateStep(b, id, 'done');
    b = updateStep(b, 'dupes', 'stale', 'the trackers changed');
    b = updateStep(b, 'upload', 'idle');
    expect(nextStepLabel(b, steps, 'upload')).toBe('Back to Duplicates: still to do');
    expect(nextStepLabel(b, steps, 'dryrun')).toBe('Next: Upload →');
    expect(nextStepLabel(b, steps, 'metadata')).toBe('Next: Duplicates →');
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

  it('never offer a second upload to a tracker that took the first, and leave its step to finish', () => {
    const row = (tracker: string, status: string): UploadTrackerState => ({ tracker, status, task: '', taskStatus: '', message: '', completedPieces: 0, totalPieces: 0, percent: 0, hashRateMiB: 0, uploadedCount: 0 });
    const job = (status: string, rows: UploadTrackerState[], failed: string[]): UploadSnapshot => ({ jobID: 'j', status, currentTask: '', currentMessage: '', currentPercent: 0, trackers: rows, failedTrackers: failed, uploadedCount: 0, error: '' });
    // Every site took it, one torrent did not reach the client (the job ends with errors then):
    // uploaded with warnings, never failed.
    const cases: Array<[string, UploadSnapshot, string]> = [
      ['warned beside a success', job('completed', [row('BLU', 'uploaded-with-warnings'), row('AITHER', 'success')], []), 'warned'],
      ['warned alone, the client unreachable', job('completed_with_errors', [row('BLU', 'uploaded-with-warnings')], []), 'warned'],
      ['warned, listed among the failed', job('completed_with_errors', [row('BLU', 'uploaded-with-warnings')], ['blu']), 'warned'],
      ['warned beside a failure', job('completed_with_errors', [row('BLU', 'uploaded-with-warnings'), row('LST', 'failed')], ['LST']), 'failed'],
      ['warned, then canceled', job('canceled', [row('BLU', 'uploaded-with-warnings'), row('LST', 'canceled')], []), 'failed'],
      ['a worker fault', job('failed', [row('BLU', 'uploaded-with-warnings')], []), 'failed'],
      ['all uploaded', job('completed', [row('AITHER', 'success')], []), 'done'],
      ['an error no row explains', job('completed_with_errors', [row('AITHER', 'success')], []), 'failed'],
      ['running', job('running', [row('AITHER', 'running'), row('BLU', 'uploaded-with-warnings')], []), 'running'],
      // Cancelled before anything went out (while its torrent was hashed): canceled, not failed.
      ['canceled before sending', job('canceled', [row('AITHER', 'canceled'), row('BLU', 'canceled')], []), 'canceled'],
      ['canceled after sending', job('canceled', [{ ...row('AITHER', 'canceled'), sentUnanswered: true }], []), 'failed'],
      ['canceling', job('canceling', [row('AITHER', 'running')], []), 'running'],
    ];
    for (const [name, snap, want] of cases) expect([name, uploadStepState(snap)]).toEqual([name, want]);
    // A job that still lists the warned tracker among the failed ones.
    expect(retryPlan(job('completed_with_errors', [row('BLU', 'uploaded-with-warnings'), row('LST', 'failed')], ['blu', 'LST']))).toEqual({ retry: ['LST'], uploaded: ['blu'], refused: [] });
    expect(retryPlan(job('completed_with_errors', [row('BLU', 'success'), row('LST', 'failed')], ['LST']))).toEqual({ retry: ['LST'], uploaded: [], refused: [] });
    // A tracker that banned the release group would stop the retry for all again.
    const banned = { ...row('AITHER', 'failed'), bannedGroup: 'loopb' };
    expect(retryPlan(job('completed_with_errors', [banned, row('LDU', 'failed')], ['AITHER', 'LDU']))).toEqual({ retry: ['LDU'], uploaded: [], refused: [{ tracker: 'AITHER', group: 'loopb' }] });
  });
});

describe('after Open', () => {
  it('offers no next step until the release opened', () => {
    const steps = visibleSteps('');
    const running = updateStep(freshBoard(), 'open', 'running');
    const failed = updateStep(freshBoard(), 'open', 'failed', 'Not opened');
    const opened = updateStep(freshBoard(), 'open', 'done');
    expect(nextButton(failed, steps, 'open', '/r/notes.mkv')).toEqual({ next: null, label: 'Next' });
    expect(nextButton(running, steps, 'open', '/r/film.mkv').next).toBeNull();
    expect(nextButton(opened, steps, 'open', '')).toEqual({ next: null, label: 'Next' });
    expect(nextButton(opened, steps, 'open', '/r/film.mkv')).toEqual({ next: 'metadata', label: 'Next: Metadata →' });
  });
});

describe('the steps a dry run and an upload work on', () => {
  it('hold both back while one of them reads to run again, and say which', () => {
    let b = freshBoard();
    expect(waitsOnRerun(b)).toBeNull();
    b = updateStep(b, 'metadata', 'stale', 'The program was restarted since the preview');
    expect(waitsOnRerun(b)).toBe('Metadata reads “to run again” (The program was restarted since the preview): run it again first.');
    b = updateStep(b, 'playlists', 'stale', '');
    expect(waitsOnRerun(b)).toBe('Playlists reads “to run again”: run it again first.');
    // A later step to run again is the dry run's own business: it builds from the inputs of now.
    b = updateStep(updateStep(updateStep(b, 'playlists', 'done'), 'metadata', 'done'), 'description', 'stale', 'edited');
    expect(waitsOnRerun(b)).toBeNull();
  });
});
