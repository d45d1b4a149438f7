import { describe, expect, it } from 'vitest';
import { isJobFinished, isJobRunning, newerSnapshot, newerUploadSnapshot, parseTrackerList, uploadOverallPercent, type UploadSnapshot, type UploadTrackerState } from './jobs';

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
