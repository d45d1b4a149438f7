// @vitest-environment happy-dom
// The Images step reads its lists again at each change the program tells of; when reads overlap,
// what it shows is the newest read's, whatever order the answers come back in.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { h, render } from 'preact';
import { act } from 'preact/test-utils';
import { bridge } from '../../bridge/bridge';
import { drawingRoot, settle } from '../../testkit/drawing-root.fake';
import { ImagesPanel, linksMadeWords } from './ImagesPanel';
import { fakeShared } from '../state/release-shared.fake';
import type { ReleaseShared } from '../state/release-shared';

const PATH = '/r/Film.2021.1080p.WEB-DL';
const SHOTS = ['/w/shot-01.png', '/w/shot-02.png'];
const candidates = SHOTS.map((Path, i) => ({ Index: i, TimestampSeconds: 10 * (i + 1), Path, Purpose: 'final', Width: 640, Height: 360, SizeBytes: 1000 }));
const overview = (finals: string[]) => ({
  Screenshots: SHOTS.map((ImagePath, i) => ({ ImagePath, Timestamp: 10 * (i + 1) })),
  FinalSelections: finals.map((ImagePath, i) => ({ ImagePath, Order: i })),
});

const root = drawingRoot();
// The answers to GetHistoryOverview, one per call, each held until the test lets it go.
let held: Array<(finals: string[]) => void>;

beforeEach(() => {
  held = [];
  vi.spyOn(bridge, 'on').mockImplementation(() => () => undefined);
  vi.spyOn(bridge, 'answer').mockImplementation(((method: string) => {
    if (method === 'ListUploadCandidates') return Promise.resolve({ result: candidates });
    if (method === 'ListUploadedImages') return Promise.resolve({ result: [] });
    if (method === 'GetHistoryOverview') return new Promise((r) => held.push((finals) => r({ result: overview(finals) })));
    return Promise.resolve({ result: undefined });
  }) as typeof bridge.answer);
});

const uploadText = () => root().querySelector('[data-testid="images-upload"]')?.textContent?.trim();

function draw(revision: number) {
  const base = fakeShared(PATH, ['AITHER']);
  const shared: ReleaseShared = { ...base, hints: { ...base.hints, imageHosts: ['pixhost'] }, steps: { Revision: revision } as ReleaseShared['steps'] };
  act(() => render(h(ImagesPanel, { shared }), root()));
}

describe('the Images step', () => {
  it.each([
    // A capture's frames, then its final choice saved: the read made between the two answers last.
    ['the older read answers last', [1, 0]],
    ['the reads answer in order', [0, 1]],
  ])('ticks the final choice of the newest read when %s', async (_, order) => {
    draw(1);
    await settle();
    held.shift()?.([SHOTS[1]]);
    await settle();
    expect(uploadText()).toBe('Upload 1 image');

    // Two changes told of close together; the first read saw the final choice before it was saved.
    draw(2);
    await settle();
    draw(3);
    await settle();
    expect(held).toHaveLength(2);
    const answers = [() => held[0]([SHOTS[1]]), () => held[1](SHOTS)];
    for (const i of order) {
      answers[i]();
      await settle();
    }
    expect(uploadText()).toBe('Upload 2 images');
  });

  it('reads again a change told of while its first read is under way', async () => {
    draw(1);
    await settle();
    // The first read is still waiting when the program tells of a change.
    draw(2);
    await settle();
    expect(held).toHaveLength(2);
    held[1](SHOTS);
    await settle();
    held[0]([SHOTS[1]]);
    await settle();
    expect(uploadText()).toBe('Upload 2 images');
  });
});

describe('what an upload says it did', () => {
  const link = (Reused: boolean) => ({ SourcePath: PATH, ImagePath: SHOTS[0], Host: 'pixhost', UsageScope: 'global', ImgURL: 'i', RawURL: 'r', WebURL: 'w', SizeBytes: 1, UploadedAt: '', Reused });
  it.each([
    [[], '0 links made'],
    [[link(false)], '1 link made'],
    [[link(false), link(true), link(true)], '1 link made, 2 reused'],
    [[link(true)], '0 links made, 1 reused'],
  ])('%#: %s', (links, said) => {
    expect(linksMadeWords(links)).toBe(said);
  });
});
