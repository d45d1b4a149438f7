// @vitest-environment happy-dom
// The Playlists step shows, on a playlist's row, the program's sentence on a clip of it that
// holds nothing.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { h, render } from 'preact';
import { act } from 'preact/test-utils';
import { bridge } from '../../bridge/bridge';
import { drawingRoot, settle } from '../../testkit/drawing-root.fake';
import { PlaylistsPanel } from './PlaylistsPanel';
import { fakeShared } from '../state/release-shared.fake';
import type { PlaylistListing } from '../../bridge/types';

const PATH = '/r/Film.2021.1080p.BluRay';
const EMPTY = '00000.mpls plays 00001.m2ts, which is an empty file';

const listing: PlaylistListing = {
  Playlists: [
    { file: '00000.mpls', duration: 2, items: [{ file: '00001.m2ts', size: 0 }], score: 8, edition: '' },
    { file: '00001.mpls', duration: 2, items: [{ file: '00002.m2ts', size: 4096 }], score: 6, edition: '' },
  ],
  Skipped: null,
  FromBackup: null,
  EmptyClips: [EMPTY],
};

const root = drawingRoot();
let asked: string[];

beforeEach(() => {
  asked = [];
  vi.spyOn(bridge, 'on').mockImplementation(() => () => undefined);
  vi.spyOn(bridge, 'answer').mockImplementation(((method: string, ...args: unknown[]) => {
    asked.push(`${method} ${String(args[0])}`);
    if (method === 'DiscoverPlaylists') return Promise.resolve({ result: listing });
    if (method === 'LoadPlaylistSelection') return Promise.resolve({ error: 'not found' });
    return Promise.resolve({ result: undefined });
  }) as typeof bridge.answer);
});

const row = (file: string) => root().querySelector<HTMLElement>(`[data-testid="playlist-row"][data-file="${file}"]`);

describe('the Playlists step', () => {
  it('names the empty clip on the row of the playlist that plays it, and nowhere else', async () => {
    const shared = { ...fakeShared(PATH, ['AITHER']), release: { path: PATH, overrides: null, nameOverrides: null, trackers: ['AITHER'], disc: 'BDMV' } };
    act(() => render(h(PlaylistsPanel, { shared }), root()));
    await settle();
    expect(asked).toContain(`DiscoverPlaylists ${PATH}/BDMV`);
    const warned = row('00000.mpls')?.querySelectorAll('[data-testid="playlist-empty-clip"]') ?? [];
    expect([...warned].map((e) => e.textContent)).toEqual([EMPTY]);
    expect(row('00000.mpls')?.textContent).toContain('0 B');
    expect(row('00001.mpls')?.querySelector('[data-testid="playlist-empty-clip"]')).toBeNull();
    expect(root().querySelector('[data-testid="playlists-damaged"]')).toBeNull();
  });
});
