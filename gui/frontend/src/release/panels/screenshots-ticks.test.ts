// @vitest-environment happy-dom
// The final choice ticked on the Screenshots step is the user's: a plan read or a capture that
// answers after a tick was changed does not put the choice it started from back over it, nor
// save that older choice.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { h, render } from 'preact';
import { act } from 'preact/test-utils';
import { bridge } from '../../bridge/bridge';
import { drawingRoot, settle } from '../../testkit/drawing-root.fake';
import { ScreenshotsPanel } from './ScreenshotsPanel';
import { fakeShared } from '../state/release-shared.fake';
import type { ScreenshotImage } from '../../bridge/types';

const PATH = '/r/Film.2021.1080p.WEB-DL';
const shot = (i: number, seconds: number): ScreenshotImage => ({ Index: i, TimestampSeconds: seconds, Path: `/w/shot-${seconds}.png`, Purpose: 'final', Width: 640, Height: 360, SizeBytes: 1000 });
const OLD = [shot(0, 10), shot(1, 20)];
const LATER = shot(0, 15);
const plan = {
  DurationSeconds: 60,
  FrameRate: 24,
  SuggestedSelections: [{ Index: 0, TimestampSeconds: 15, Frame: 360, Source: 'manual' }],
  ExistingScreenshots: OLD,
  PreviewImages: [],
  FinalSelections: OLD,
};

const root = drawingRoot();
// The calls held until the test lets them answer, by method; and every choice sent to be saved.
let held: Record<string, Array<() => void>>;
let saved: string[][];

beforeEach(() => {
  held = {};
  saved = [];
  let plans = 0;
  vi.spyOn(bridge, 'on').mockImplementation(() => () => undefined);
  vi.spyOn(bridge, 'answer').mockImplementation(((method: string, ...args: unknown[]) => {
    const hold = (result: unknown) => new Promise((r) => (held[method] ??= []).push(() => r({ result })));
    if (method === 'FetchScreenshotPlan') return (plans += 1) === 1 ? Promise.resolve({ result: plan }) : hold(plan);
    if (method === 'GenerateScreenshots') return hold({ Images: [LATER], Errors: [] });
    if (method === 'SaveFinalScreenshotSelections') {
      saved.push((args.at(-1) as ScreenshotImage[]).map((f) => f.Path));
      return Promise.resolve({ result: null });
    }
    return Promise.resolve({ result: undefined });
  }) as typeof bridge.answer);
});

const q = (id: string) => root().querySelector(`[data-testid="${id}"]`) as HTMLButtonElement;
const box = (img: ScreenshotImage) => root().querySelector(`[data-testid="shot-card"][data-path="${img.Path}"] [data-testid="shot-final"]`) as HTMLInputElement;
const ticked = () => [...root().querySelectorAll('[data-testid="shot-card"][data-final="true"]')].map((c) => (c as HTMLElement).dataset.path);
const press = (el: HTMLElement) => act(() => el.click());

describe('the final choice of the Screenshots step', () => {
  it.each([
    // The plan read again (Reload plan) while the user unticks a frame.
    { what: 'a plan read', start: () => press(q('shots-reload')), answer: 'FetchScreenshotPlan', kept: [OLD[1].Path] },
    // A capture for the descriptions while the user unticks a frame: the frame it took joins
    // the choice as the user left it.
    { what: 'a capture', start: () => press(q('shots-capture')), answer: 'GenerateScreenshots', kept: [OLD[1].Path, LATER.Path] },
  ])('keeps the ticks changed while $what was answered, and saves those', async ({ start, answer, kept }) => {
    act(() => render(h(ScreenshotsPanel, { shared: fakeShared(PATH, ['AITHER']) }), root()));
    await settle();
    expect(ticked()).toEqual(OLD.map((f) => f.Path));

    await start();
    await settle();
    expect(held[answer]).toHaveLength(1);
    await press(box(OLD[0]));
    await settle();
    expect(ticked()).toEqual([OLD[1].Path]);

    held[answer][0]();
    await settle();
    expect(saved).toEqual([]);
    expect(ticked().sort()).toEqual([...kept].sort());
    expect(q('shots-final-count').textContent).toBe(String(kept.length));

    await press(q('shots-save-final'));
    await settle();
    expect(saved).toEqual([kept]);
    expect(q('shots-save-final').disabled).toBe(true);
  });
});
