// @vitest-environment happy-dom
// The Images step says where each tracker's pictures go and which host it refuses as the program
// answers it, by the tracker's settings: never from the catalog's table of hosts.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { h, render } from 'preact';
import { act } from 'preact/test-utils';
import { bridge } from '../../bridge/bridge';
import { drawingRoot, settle } from '../../testkit/drawing-root.fake';
import { ImagesPanel } from './ImagesPanel';
import { fakeShared } from '../state/release-shared.fake';
import type { ReleaseShared } from '../state/release-shared';
import type { TrackerImageHost } from '../../bridge/types';

const PATH = '/r/Film.2021.1080p.WEB-DL';
const root = drawingRoot();

beforeEach(() => {
  vi.spyOn(bridge, 'on').mockImplementation(() => () => undefined);
  vi.spyOn(bridge, 'answer').mockImplementation((() => Promise.resolve({ result: [] })) as unknown as typeof bridge.answer);
});

// The catalog's table lists HDB with its own host alone; the program's answer is what the settings make of it.
const catalog = { UploadHosts: ['imgbb', 'hdb'], TrackerUploadHosts: { HDB: ['hdb'] }, OwnedHosts: { hdb: 'HDB' } };

function draw(hosts: TrackerImageHost[]) {
  const base = fakeShared(PATH, ['HDB']);
  const shared: ReleaseShared = { ...base, policy: catalog, hints: { ...base.hints, imageHosts: ['imgbb'] }, steps: { Revision: 1, ImageHosts: hosts } as ReleaseShared['steps'] };
  act(() => render(h(ImagesPanel, { shared }), root()));
}

const refusal = () => root().querySelector('[data-testid="images-host-refused"]')?.textContent ?? null;
const said = () => [...root().querySelectorAll('[data-testid="images-tracker-hosts"] li')].map((li) => li.textContent);

describe('the Images step names each tracker\u2019s host', () => {
  it.each([
    {
      name: 'settings that let HDB take the shared host',
      hosts: [{ Tracker: 'HDB', Host: 'imgbb', Scope: 'global', Refused: ['lostimg'], Words: "HDB's pictures go to imgbb." }],
      refused: null,
    },
    {
      name: 'settings that keep HDB to its own host',
      hosts: [{ Tracker: 'HDB', Host: 'hdb', Scope: 'tracker:HDB', Refused: ['imgbb', 'lostimg'], Words: "HDB's pictures go to hdb, kept for HDB alone." }],
      refused: 'HDB does not take images from imgbb; its description will use the host named for it below.',
    },
  ])('as the program answers for $name', async ({ hosts, refused }) => {
    draw(hosts);
    await settle();
    expect(refusal()).toBe(refused);
    expect(said()).toEqual(hosts.map((h) => h.Words));
  });
});
