import { describe, expect, it } from 'vitest';
import { savedNotice } from './PlaylistsPanel';

const saved = { choice: '00000.mpls', after: 4 };

describe('a saved playlist choice reads as the program answered after the save', () => {
  it.each([
    ['usable', 5, { state: 'done', note: '1 chosen' }, { text: 'Saved: 00000.mpls.', usable: true }],
    ['refused', 5, { state: 'failed', note: 'The disc report leaves 00000.mpls out: choose another playlist' }, { text: '00000.mpls cannot be used: The disc report leaves 00000.mpls out: choose another playlist', usable: false }],
    ['partly refused', 6, { state: 'blocked', note: '' }, { text: '00000.mpls cannot be used.', usable: false }],
    // The answer from before the save still says what the old choice was worth.
    ['before an answer after the save', 4, { state: 'done', note: '1 chosen' }, null],
    ['while the save is still under way', 5, { state: 'running', note: '' }, null],
  ])('%s', (_, revision, step, notice) => {
    expect(savedNotice(saved, revision, step)).toEqual(notice);
  });

  it('says nothing before a save', () => {
    expect(savedNotice(null, 9, { state: 'done', note: '' })).toBeNull();
  });
});
