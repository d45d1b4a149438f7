import { describe, expect, it } from 'vitest';
import { freshBoard, updateStep } from './steps';
import { uploadGate } from './upload-gate';

describe('starting an upload', () => {
  const ready = updateStep(updateStep(updateStep(freshBoard(), 'metadata', 'done'), 'screenshots', 'done'), 'dupes', 'done');

  it('is refused with failed metadata or no trackers', () => {
    expect(uploadGate(updateStep(ready, 'metadata', 'failed', 'x'), ['BLU'], []).blocked).toMatch(/metadata preview failed/);
    expect(uploadGate(ready, [], []).blocked).toBe('Choose trackers above.');
    expect(uploadGate(ready, ['BLU'], [])).toEqual({ blocked: null, warnings: [] });
  });

  it('says first that a duplicate search failed, no check ran, or no screenshots are chosen', () => {
    expect(uploadGate(updateStep(ready, 'dupes', 'failed'), ['blu', 'AITHER'], ['BLU', 'LST']).warnings).toEqual([
      'The duplicate search failed on BLU: it is not known whether the release is already there.',
    ]);
    expect(uploadGate(updateStep(freshBoard(), 'metadata', 'done'), ['BLU'], null).warnings).toEqual([
      'The trackers have not been searched for duplicates of this release.',
      'No screenshots are chosen for the descriptions.',
    ]);
  });
});
