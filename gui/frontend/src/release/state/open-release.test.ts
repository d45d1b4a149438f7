import { describe, expect, it } from 'vitest';
import { memoryStore } from '../../bridge/jobs';
import { keepOpenRelease, keptOpenRelease } from './open-release';

describe('the release open in a tab', () => {
  it('is found again after a reload with the trackers typed, and nothing else counts as one', () => {
    const store = memoryStore();
    expect(keptOpenRelease(store)).toBeNull();
    keepOpenRelease({ path: '/media/Film.2021.1080p.WEB-DL-GRP', trackers: 'AITHER LDU', ignoreDupes: 'BLU' }, store);
    expect(keptOpenRelease(store)).toEqual({ path: '/media/Film.2021.1080p.WEB-DL-GRP', trackers: 'AITHER LDU', ignoreDupes: 'BLU' });
    // No path: nothing to reopen.
    keepOpenRelease({ path: ' ', trackers: 'AITHER', ignoreDupes: '' }, store);
    expect(keptOpenRelease(store)).toBeNull();
    for (const broken of ['not json', '[]', '{"path": 3}', '{"trackers": "AITHER"}']) {
      store.setItem('pomex.open-release', broken);
      expect(keptOpenRelease(store)).toBeNull();
    }
    store.setItem('pomex.open-release', '{"path": "/r/x.mkv", "trackers": 7}');
    expect(keptOpenRelease(store)).toEqual({ path: '/r/x.mkv', trackers: '', ignoreDupes: '' });
  });
});
