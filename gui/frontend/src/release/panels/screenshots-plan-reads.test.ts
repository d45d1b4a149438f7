// @vitest-environment happy-dom
// The Screenshots step's plan (the video's length among it) stands on the metadata preview it was
// read over: a plan read while a reset was remaking the record gives way to the one read over the
// new preview, whatever order the two answers come back in.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { h, render } from 'preact';
import { act } from 'preact/test-utils';
import { bridge } from '../../bridge/bridge';
import { drawingRoot, settle } from '../../testkit/drawing-root.fake';
import { ScreenshotsPanel } from './ScreenshotsPanel';
import { formatDuration } from '../../words/format';
import { fakeShared } from '../state/release-shared.fake';
import type { ReleaseShared } from '../state/release-shared';
import type { MetadataPreview, ScreenshotImage, ScreenshotPlan } from '../../bridge/types';
import type { StepState } from '../state/steps';

const PATH = '/r/Film.2021.1080p.WEB-DL';
const shot = (Path: string): ScreenshotImage => ({ Index: 0, TimestampSeconds: 10, Path, Purpose: 'final', Width: 640, Height: 360, SizeBytes: 1000 });
// The plan of a record whose analysis is read, and of one whose analysis is gone (mid-reset).
const plan = (duration: number, finals: ScreenshotImage[] = []): ScreenshotPlan => ({
  SourcePath: PATH,
  DiscType: '',
  DurationSeconds: duration,
  FrameRate: 24,
  SuggestedSelections: duration > 0 ? [{ Index: 0, TimestampSeconds: duration / 2, Frame: duration * 12, Source: 'plan' }] : [],
  ExistingScreenshots: finals,
  ExistingTrackerScreenshots: [],
  FinalSelections: finals,
  TrackerImageLinks: [],
  PreviewImages: [],
  MetadataTimestamp: '',
  RequiresManualFrames: duration <= 0,
});
const preview = (name: string) => ({ ReleaseName: name }) as MetadataPreview;

const root = drawingRoot();
// The plan reads asked, each held until the test answers it.
let held: Array<(p: ScreenshotPlan) => void>;

beforeEach(() => {
  held = [];
  vi.spyOn(bridge, 'on').mockImplementation(() => () => undefined);
  vi.spyOn(bridge, 'answer').mockImplementation(((method: string) => {
    if (method === 'FetchScreenshotPlan') return new Promise((r) => held.push((p) => r({ result: p })));
    return Promise.resolve({ result: undefined });
  }) as typeof bridge.answer);
});

const byId = (id: string) => root().querySelector<HTMLButtonElement>(`[data-testid="${id}"]`);

function draw(metadata: MetadataPreview | null, screenshots: StepState, revision: number) {
  const base = fakeShared(PATH, ['AITHER']);
  const shared: ReleaseShared = {
    ...base,
    metadata,
    board: { ...base.board, screenshots: { state: screenshots, note: '' } },
    steps: { Revision: revision } as ReleaseShared['steps'],
  };
  act(() => render(h(ScreenshotsPanel, { shared }), root()));
}

async function answer(i: number, p: ScreenshotPlan) {
  held[i](p);
  await settle();
}

describe('the Screenshots plan over a reset and a new preview', () => {
  it.each([
    ['answers before the new preview is drawn', true],
    ['answers after the read over the new preview', false],
  ])('holds the length of the new preview when the read made during the reset %s', async (_, earlyAnswer) => {
    const first = preview('Film.A');
    draw(first, 'done', 1);
    await settle();
    await answer(0, plan(5400, [shot('/w/old-01.png')]));
    expect(byId('shots-spread')?.disabled).toBe(false);

    // The reset forgets the final choice: the panel reads the plan again while the record is
    // being made again, and that read finds no analysis to take the length from.
    draw(first, 'idle', 2);
    await settle();
    expect(held).toHaveLength(2);
    if (earlyAnswer) {
      await answer(1, plan(0));
      expect(byId('shots-spread')?.disabled).toBe(true);
    }
    // The reset's new preview arrives: the plan is read over it.
    draw(preview('Film.A'), 'idle', 3);
    await settle();
    expect(held).toHaveLength(3);
    await answer(2, plan(5400));
    if (!earlyAnswer) await answer(1, plan(0));
    expect(byId('shots-spread')?.disabled).toBe(false);
    expect(root().querySelector('[data-testid="shots-plan"]')?.textContent).toContain(formatDuration(5400));
    // Nothing more is asked: the read over the new preview stands.
    expect(held).toHaveLength(3);
  });

  it('reads the plan once more over a preview made while the first read was under way', async () => {
    draw(null, 'idle', 1);
    await settle();
    draw(preview('Film.A'), 'idle', 1);
    await settle();
    // The first read, asked with no preview, answers from what the program held before it.
    await answer(0, plan(0));
    for (let i = 1; i < held.length; i++) await answer(i, plan(5400));
    expect(byId('shots-spread')?.disabled).toBe(false);
    expect(held).toHaveLength(2);
  });
});
