import { describe, expect, it } from 'vitest';
import { typedForOpen } from './ReleaseScreen';

describe('overrides typed belong to the release they were typed for', () => {
  it.each([
    ['typed while film A was open, its path in the box: A’s', { box: '/m/A.mkv', open: '/m/A.mkv' }, false],
    ['typed after the path was changed to B: the next Open’s', { box: '/m/B.mkv', open: '/m/A.mkv' }, true],
    ['typed while the path was being changed', { box: '', open: '/m/A.mkv' }, true],
    ['typed before any release was open', { box: '', open: '' }, true],
    ['typed with a path in the box, nothing open yet', { box: '/m/B.mkv', open: '' }, true],
  ])('%s', (_, at, kept) => {
    expect(typedForOpen(at)).toBe(kept);
  });
});
