import { describe, expect, it } from 'vitest';
import { keptForOpen, typedForOpen } from './ReleaseScreen';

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

  const forA = { box: '/m/A.mkv', open: '/m/A.mkv' };
  const forB = { box: '/m/B.mkv', open: '/m/A.mkv' };
  const asB = { box: '/m/B.mkv', open: '/m/B.mkv' };
  it.each([
    ['an Edition typed for A, ids typed for B: only the ids go with B', { ids: forB, names: forA }, { ids: asB, names: null }],
    ['ids typed for A, an Edition typed for B: only the Edition goes with B', { ids: forA, names: forB }, { ids: null, names: asB }],
    ['both typed for B', { ids: forB, names: forB }, { ids: asB, names: asB }],
    ['both typed for A', { ids: forA, names: forA }, { ids: null, names: null }],
    ['nothing typed', { ids: null, names: null }, { ids: null, names: null }],
  ])('%s', (_, at, kept) => {
    expect(keptForOpen(at, '/m/B.mkv')).toEqual(kept);
  });
});
