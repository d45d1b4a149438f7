import { describe, expect, it } from 'vitest';
import { forgetJob, isJobFinished, isJobRunning, newerSnapshot, newerUploadSnapshot, parseTrackerList, releaseJobKey, rememberedJob, rememberJob, uploadOverallPercent, type UploadSnapshot, type UploadTrackerState } from './jobs';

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
    rememberJob('upload', '/media/Film/', 'u1', s);
    rememberJob('upload', '/media//Film', 'u2', s);
    rememberJob('dupes', '/media/Film', 'd1', s);
    expect(rememberedJob('upload', '/media/Film', s)).toBe('u2');
    expect(rememberedJob('dupes', ' /media/Film ', s)).toBe('d1');
    expect(rememberedJob('menus', '/media/Film', s)).toBeNull();
    expect(rememberedJob('upload', '/media/Other', s)).toBeNull();
    expect(releaseJobKey('upload', '/')).toBe('pomex.job.upload:/');
  });

  it('forgets a job only while it is still the one kept', () => {
    const s = store();
    rememberJob('upload', '/r', 'u1', s);
    forgetJob('upload', '/r', 'u0', s);
    expect(rememberedJob('upload', '/r', s)).toBe('u1');
    forgetJob('upload', '/r', 'u1', s);
    expect(rememberedJob('upload', '/r', s)).toBeNull();
  });

  it('follows in this page alone when the store refuses', () => {
    const broken = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('full'); }, removeItem: () => undefined };
    expect(() => rememberJob('upload', '/r', 'u1', broken)).not.toThrow();
    expect(rememberedJob('upload', '/r', broken)).toBeNull();
  });
});
