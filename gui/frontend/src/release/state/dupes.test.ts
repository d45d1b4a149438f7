import { describe, expect, it } from 'vitest';
import { dupeCheckOutcome, dupeNote, dupeOutcome, dupeStepState, failedDupeTrackers } from './dupes';
import type { DupeCheckSnapshot, DupeTrackerState } from '../../bridge/jobs';

function row(tracker: string, status: string, message: string, result: unknown): DupeTrackerState {
  return { tracker, status, message, result, startedAt: '', finishedAt: '' };
}

const snap = (status: string, trackers: DupeTrackerState[]): DupeCheckSnapshot => ({
  jobID: 'j',
  sourcePath: '/r',
  status,
  trackers,
  completedCount: trackers.length,
  totalCount: trackers.length,
  error: '',
  startedAt: '',
  finishedAt: '',
});

describe('duplicate searches', () => {
  it('read a failed search as a failure, also as an older program reported it', () => {
    const cases: Array<[DupeTrackerState, string]> = [
      [row('AITHER', 'failed', 'trackers: AITHER search failed (status=500)', { Error: 'AITHER search failed (status=500)', Filtered: [] }), 'failed'],
      // An older program: "completed", an empty list and a note that the search failed.
      [row('BLU', 'completed', 'no dupes found', { Filtered: [], Notes: ['BLU search failed (status=503)'] }), 'failed'],
      [row('LST', 'completed', 'no dupes found', { Filtered: [], Notes: ['checked by name'] }), 'clear'],
      [row('OE', 'completed', '1 dupes found', { Filtered: [{ Name: 'X', Link: '', SizeText: '', Type: '', Res: '' }] }), 'hits'],
      [row('PTP', 'skipped', 'no api key', { Skipped: true, SkipReason: 'no api key' }), 'skipped'],
      [row('HDB', 'running', 'searching', null), 'pending'],
      [row('TL', 'canceled', 'canceled', null), 'failed'],
    ];
    for (const [r, kind] of cases) expect([r.tracker, dupeOutcome(r).kind]).toEqual([r.tracker, kind]);
    expect(dupeOutcome(cases[1][0]).text).toBe('The search failed: BLU search failed: the site answered 503');
  });

  it('fail the step and name the trackers whose search failed', () => {
    const s = snap('completed', [
      row('AITHER', 'completed', 'no dupes found', { Filtered: [], Notes: ['AITHER search failed (status=404)'] }),
      row('BLU', 'completed', 'no dupes found', { Filtered: [] }),
    ]);
    expect(failedDupeTrackers(s)).toEqual(['AITHER']);
    expect(dupeStepState(s)).toBe('failed');
    expect(dupeNote(s)).toBe('Search failed on AITHER');
    const clear = snap('completed', [row('BLU', 'completed', 'no dupes found', { Filtered: [] })]);
    expect(dupeStepState(clear)).toBe('done');
    expect(dupeNote(clear)).toBe('No duplicates found');
    expect(dupeStepState(snap('running', []))).toBe('running');
  });

  it('name the trackers a finished check did not search, and why on their row', () => {
    const foo = row('FOO', 'skipped', 'FOO is not a tracker pomex knows', { Skipped: true, SkipReason: 'FOO is not a tracker pomex knows', Status: 'skipped' });
    const s = snap('completed', [row('AITHER', 'completed', 'no dupes found', { Filtered: [] }), foo]);
    expect(dupeStepState(s)).toBe('done');
    expect(dupeNote(s)).toBe('No duplicates found; not searched on FOO');
    expect(dupeOutcome(foo).text).toBe('Not searched: FOO is not a tracker pomex knows');
    expect(dupeNote(snap('completed', [foo]))).toBe('Not searched on FOO');
  });

  it('tell the upload which trackers were searched, which failed, and which were passed over and why', () => {
    const s = snap('completed_with_errors', [
      row('BLU', 'completed', '1 dupes found', { Filtered: [{ Name: 'X', Link: '', SizeText: '', Type: '', Res: '' }] }),
      row('LST', 'completed', 'no dupes found', { Filtered: [] }),
      row('AITHER', 'failed', 'AITHER search failed (status=500)', { Error: 'AITHER search failed (status=500)' }),
      row('AR', 'skipped', 'AR search returned non-success status', { Skipped: true, SkipReason: 'AR search returned non-success status' }),
      row('TL', 'canceled', 'canceled', null),
    ]);
    expect(dupeCheckOutcome(s)).toEqual({
      searched: ['BLU', 'LST'],
      hits: ['BLU'],
      failed: ['AITHER', 'TL'],
      skipped: [{ tracker: 'AR', reason: 'AR search returned non-success status' }],
    });
  });
});
