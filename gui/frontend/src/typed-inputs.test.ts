import { describe, expect, it } from 'vitest';
import { typedForOpen } from './ReleaseScreen';

describe('overrides typed belong to the release they were typed for', () => {
  it.each([
    ['typed while film A was open, then B opened', { box: '/m/A.mkv', open: '/m/A.mkv' }, '/m/B.mkv', '/m/B.mkv', false],
    ['typed after the path was changed to B', { box: '/m/B.mkv', open: '/m/A.mkv' }, '/m/B.mkv', '/m/B.mkv', true],
    ['typed under the path as pasted, which reads as another', { box: "'/m/B.mkv'", open: '/m/A.mkv' }, "'/m/B.mkv'", '/m/B.mkv', true],
    ['typed under the path the program resolved', { box: '/m/B.mkv', open: '/m/A.mkv' }, "'/m/B.mkv'", '/m/B.mkv', true],
    ['typed before any release was open', { box: '', open: '' }, '/m/B.mkv', '/m/B.mkv', true],
    ['typed while the box was being changed, A open', { box: '', open: '/m/A.mkv' }, '/m/B.mkv', '/m/B.mkv', true],
  ])('%s', (_, at, raw, resolved, kept) => {
    expect(typedForOpen(at, raw, resolved)).toBe(kept);
  });
});
