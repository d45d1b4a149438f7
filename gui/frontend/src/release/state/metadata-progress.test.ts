import { describe, expect, it } from 'vitest';
import { metadataCancelingNote, metadataProgressBar } from './metadata-progress';

describe('the metadata preview bar', () => {
  it('moves with the bytes and files of a disc read', () => {
    const at = (bytesRead: number, completed: number) => metadataProgressBar({ path: '/d', phase: 'disc-read', message: 'Reading the disc: 1 of 4 files (25%)', status: 'running', completed, total: 4, bytesRead, bytesTotal: 22 * 2 ** 30 });
    expect(at(0, 0)).toEqual({ percent: 0, label: 'Reading the disc: 0 B of 22.0 GiB, 0 of 4 files' });
    const mid = at(11 * 2 ** 30, 2);
    expect(mid.percent).toBeCloseTo(50);
    expect(mid.label).toBe('Reading the disc: 11.0 GiB of 22.0 GiB, 2 of 4 files');
    expect(at(22 * 2 ** 30, 4).percent).toBe(100);
  });

  it('names the phase when nothing is counted, and says it starts before any word', () => {
    expect(metadataProgressBar({ path: '/d', phase: 'external-ids', message: 'Resolving external IDs', status: 'running' })).toEqual({ percent: null, label: 'Resolving external IDs' });
    expect(metadataProgressBar({ path: '/d', phase: 'arr', message: '', status: 'running' }).label).toBe('arr');
    expect(metadataProgressBar(null)).toEqual({ percent: null, label: 'Starting…' });
  });
});

describe('the Metadata step\'s Cancel', () => {
  it.each([
    ['BDMV', 'Canceling: the reading of the disc stops at its next read; nothing of this preview is kept.'],
    ['DVD', 'Canceling: the reading of the disc stops at its next read; nothing of this preview is kept.'],
    ['', 'Canceling: the lookup stops at its next step; nothing of this preview is kept.'],
  ])('says at once what stops for %j', (disc, want) => {
    expect(metadataCancelingNote(disc)).toBe(want);
  });
});
