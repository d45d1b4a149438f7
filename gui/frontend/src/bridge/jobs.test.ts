import { describe, expect, it } from 'vitest';
import { cancelingNote, forgetJob, isJobCanceling, isJobFinished, isJobRunning, newerSnapshot, newerUploadSnapshot, parseTrackerList, releaseJobKey, REMEMBERED_TRACKER_SETS, rememberedJob, rememberJob, timeLeftWords, trackerSetKey, uploadOverallPercent, uploadViewFor, type UploadSnapshot, type UploadTrackerState } from './jobs';

describe('jobs', () => {
  it.each([
    ['queued', false],
    ['running', false],
    ['completed', true],
    [' Completed_With_Errors ', true],
    ['failed', true],
    ['canceled', true],
    [undefined, false],
  ])('isJobFinished(%s)', (s, want) => expect(isJobFinished(s)).toBe(want));

  it('counts a job as running only between its first snapshot and its end', () => {
    expect(isJobRunning(null)).toBe(false);
    expect(isJobRunning({ status: 'running' })).toBe(true);
    expect(isJobRunning({ status: 'Canceled' })).toBe(false);
  });

  it('never goes back from a finished or further snapshot', () => {
    const done = { status: 'completed', completedCount: 3 };
    const mid = { status: 'running', completedCount: 2 };
    const early = { status: 'running', completedCount: 1 };
    expect(newerSnapshot(done, mid)).toBe(done);
    expect(newerSnapshot(mid, early)).toBe(mid);
    expect(newerSnapshot(early, mid)).toBe(mid);
    expect(newerSnapshot(mid, done)).toBe(done);
    expect(newerSnapshot(null, early)).toBe(early);
  });

  it('parses tracker lists without repeats', () => {
    expect(parseTrackerList(' ptp, BTN;hdb  PTP ,, ')).toEqual(['ptp', 'BTN', 'hdb']);
    expect(parseTrackerList('')).toEqual([]);
  });
});

describe('a canceling upload', () => {
  const hashing = (done: number, total: number, left?: number): UploadSnapshot => ({
    jobID: 'j', status: 'canceling', currentTask: 'torrent', currentTaskStatus: 'running', currentMessage: 'Hashing pieces... 25%', currentPercent: 25,
    currentCompletedPieces: done, currentTotalPieces: total, currentSecondsLeft: left, trackers: [], failedTrackers: null, uploadedCount: 0, error: '',
  });

  it('is still running, not ended', () => {
    expect(isJobCanceling(' Canceling ')).toBe(true);
    expect(isJobFinished('canceling')).toBe(false);
    expect(isJobRunning({ status: 'canceling' })).toBe(true);
  });

  it('says that the hashing ends first, and the time it has left', () => {
    expect(cancelingNote(hashing(1000, 4000, 30))).toBe(
      'Canceling: the torrent is being hashed, which cannot be stopped; the upload ends once the hashing is done, in about 30 s (1000 of 4000 pieces hashed). Nothing is sent to the trackers.',
    );
    // No pace yet: the time is not guessed.
    expect(cancelingNote(hashing(0, 4000))).toBe(
      'Canceling: the torrent is being hashed, which cannot be stopped; the upload ends once the hashing is done (0 of 4000 pieces hashed). Nothing is sent to the trackers.',
    );
    // Not hashing (the hashing ended, or another step runs): the cancel takes at once.
    expect(cancelingNote({ ...hashing(4000, 4000, 0) })).toBe('Canceling…');
    expect(cancelingNote({ ...hashing(10, 4000, 5), currentTask: 'tracker_upload' })).toBe('Canceling…');
  });

  it.each([
    [0.2, '1 s'],
    [42, '42 s'],
    [60, '1 min'],
    [61, '2 min'],
    [3599, '60 min'],
    [3600, '1 h 00 min'],
    [5400, '1 h 30 min'],
  ])('gives %s seconds left as about %s', (secs, want) => expect(timeLeftWords(secs)).toBe(want));
});

describe('newerUploadSnapshot', () => {
  const snap = (jobID: string, status: string) => ({ jobID, status }) as UploadSnapshot;
  it('never takes a job back from finished, but follows a new job', () => {
    const done = snap('a', 'completed_with_errors');
    expect(newerUploadSnapshot(done, snap('a', 'running'))).toBe(done);
    const retry = snap('b', 'queued');
    expect(newerUploadSnapshot(done, retry)).toBe(retry);
    const later = snap('a', 'canceled');
    expect(newerUploadSnapshot(snap('a', 'running'), later)).toBe(later);
    expect(newerUploadSnapshot(null, retry)).toBe(retry);
  });
});

describe('an upload job as it concerns some of its trackers', () => {
  const row = (tracker: string, status: string, uploadedCount = 0) => ({ tracker, status, uploadedCount, message: status }) as unknown as UploadTrackerState;
  const job = (status: string, trackers: UploadTrackerState[], failedTrackers: string[] | null, error = '') =>
    ({ jobID: 'j', status, trackers, failedTrackers, uploadedCount: 9, error }) as unknown as UploadSnapshot;
  it('keeps the chosen trackers rows, and the end it came to for them', () => {
    const whole = job('completed_with_errors', [row('AITHER', 'success', 1), row('LDU', 'failed')], ['LDU'], 'LDU: refused');
    const mine = uploadViewFor(whole, ['aither']);
    expect(mine.trackers?.map((t) => t.tracker)).toEqual(['AITHER']);
    expect(mine.status).toBe('completed');
    expect(mine.failedTrackers).toBeNull();
    expect(mine.uploadedCount).toBe(1);
    expect(mine.error).toBe('');
    const theirs = uploadViewFor(whole, ['LDU', 'BLU']);
    expect(theirs.status).toBe('completed_with_errors');
    expect(theirs.failedTrackers).toEqual(['LDU']);
    // A row the site took with a warning is not a plain success.
    expect(uploadViewFor(job('completed_with_errors', [row('AITHER', 'uploaded-with-warnings', 1)], null), ['AITHER']).status).toBe('completed_with_errors');
  });

  it('leaves a running, canceled or failed job as it is, with its error', () => {
    const running = uploadViewFor(job('running', [row('AITHER', 'running'), row('LDU', 'queued')], null), ['AITHER']);
    expect(running.status).toBe('running');
    expect(running.trackers?.length).toBe(1);
    expect(uploadViewFor(job('canceled', [row('AITHER', 'canceled')], null, 'upload canceled'), ['AITHER']).error).toBe('upload canceled');
    expect(uploadViewFor(job('failed', [row('AITHER', 'failed')], null, 'upload worker panicked'), ['AITHER']).status).toBe('failed');
  });
});

describe('uploadOverallPercent', () => {
  const tracker = (status: string, percent: number) => ({ tracker: 'X', status, percent }) as unknown as UploadTrackerState;
  it('counts finished trackers whole, running ones by their share, and a finished job as done', () => {
    const base = { jobID: 'a', status: 'running', currentPercent: 40, trackers: null } as unknown as UploadSnapshot;
    expect(uploadOverallPercent(base)).toBe(40);
    expect(uploadOverallPercent({ ...base, trackers: [tracker('completed', 0), tracker('running', 50)] })).toBe(75);
    expect(uploadOverallPercent({ ...base, status: 'completed', currentPercent: 0 })).toBe(100);
  });
});

describe('the jobs of a release, kept for a reload', () => {
  const store = () => {
    const m = new Map<string, string>();
    return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), removeItem: (k: string) => void m.delete(k), m };
  };

  it('keeps the last job of each kind per release, spelt a little differently or not', () => {
    const s = store();
    rememberJob('upload', '/media/Film/', ['BLU'], 'u1', s);
    rememberJob('upload', '/media//Film', ['BLU'], 'u2', s);
    rememberJob('dupes', '/media/Film', ['BLU'], 'd1', s);
    expect(rememberedJob('upload', '/media/Film', ['BLU'], s)).toBe('u2');
    expect(rememberedJob('dupes', ' /media/Film ', ['BLU'], s)).toBe('d1');
    expect(rememberedJob('menus', '/media/Film', [], s)).toBeNull();
    expect(rememberedJob('upload', '/media/Other', ['BLU'], s)).toBeNull();
    expect(releaseJobKey('upload', '/')).toBe('pomex.job.upload:/');
  });

  it('keeps a job under the trackers it ran for, never for other trackers', () => {
    const s = store();
    rememberJob('dupes', '/r', ['aither'], 'd-aither', s);
    rememberJob('dupes', '/r', [' LDU ', 'BLU', 'ldu'], 'd-two', s);
    // Order, case and repeats do not matter; another set is another job, or none.
    expect(rememberedJob('dupes', '/r', ['AITHER'], s)).toBe('d-aither');
    expect(rememberedJob('dupes', '/r', ['blu', 'LDU'], s)).toBe('d-two');
    expect(rememberedJob('dupes', '/r', ['LDU'], s)).toBeNull();
    expect(rememberedJob('dupes', '/r', ['AITHER', 'LDU'], s)).toBeNull();
    expect(trackerSetKey([' ldu', 'BLU', 'LDU', ''])).toBe('BLU,LDU');
    // A later job of the same trackers replaces the earlier one only.
    rememberJob('dupes', '/r', ['AITHER'], 'd-aither-2', s);
    expect(rememberedJob('dupes', '/r', ['AITHER'], s)).toBe('d-aither-2');
    expect(rememberedJob('dupes', '/r', ['BLU', 'LDU'], s)).toBe('d-two');
  });

  it('keeps a bounded number of tracker sets per release, the newest, and reads an old bare id as nothing', () => {
    const s = store();
    for (let i = 0; i <= REMEMBERED_TRACKER_SETS; i++) rememberJob('upload', '/r', [`T${i}`], `u${i}`, s);
    expect(rememberedJob('upload', '/r', ['T0'], s)).toBeNull();
    expect(rememberedJob('upload', '/r', ['T1'], s)).toBe('u1');
    expect(rememberedJob('upload', '/r', [`T${REMEMBERED_TRACKER_SETS}`], s)).toBe(`u${REMEMBERED_TRACKER_SETS}`);
    // An id kept without its trackers cannot be told whose it was.
    s.setItem(releaseJobKey('upload', '/old'), 'u-bare');
    expect(rememberedJob('upload', '/old', ['BLU'], s)).toBeNull();
    rememberJob('upload', '/old', ['BLU'], 'u-new', s);
    expect(rememberedJob('upload', '/old', ['BLU'], s)).toBe('u-new');
  });

  it('forgets a job only while it is still the one kept', () => {
    const s = store();
    rememberJob('upload', '/r', ['BLU'], 'u1', s);
    rememberJob('upload', '/r', ['LST'], 'u2', s);
    forgetJob('upload', '/r', ['BLU'], 'u0', s);
    forgetJob('upload', '/r', ['LST'], 'u1', s);
    expect(rememberedJob('upload', '/r', ['BLU'], s)).toBe('u1');
    forgetJob('upload', '/r', ['BLU'], 'u1', s);
    expect(rememberedJob('upload', '/r', ['BLU'], s)).toBeNull();
    expect(rememberedJob('upload', '/r', ['LST'], s)).toBe('u2');
    forgetJob('upload', '/r', ['LST'], 'u2', s);
    expect(s.m.size).toBe(0);
  });

  it('follows in this page alone when the store refuses', () => {
    const broken = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('full'); }, removeItem: () => undefined };
    expect(() => rememberJob('upload', '/r', ['BLU'], 'u1', broken)).not.toThrow();
    expect(rememberedJob('upload', '/r', ['BLU'], broken)).toBeNull();
  });
});
