// Editing the capture plan and the final choice of screenshots.

import type { StepState } from './steps';
import type { ScreenshotImage, ScreenshotSelection } from '../../bridge/types';

export const MANUAL_SOURCE = 'manual';
const SAME_FRAME_SECONDS = 0.001;

/** Numbers the selections from 0 in time order, as the capture service does. */
export function renumber(list: ScreenshotSelection[]): ScreenshotSelection[] {
  return list
    .slice()
    .sort((a, b) => a.TimestampSeconds - b.TimestampSeconds)
    .map((s, i) => ({ ...s, Index: i }));
}

/** Adds a capture point unless one already sits on the same moment; out-of-range times are refused. */
export function addSelection(list: ScreenshotSelection[], seconds: number, duration: number, frameRate: number): ScreenshotSelection[] {
  if (!Number.isFinite(seconds) || seconds < 0 || (duration > 0 && seconds > duration)) return list;
  if (list.some((s) => Math.abs(s.TimestampSeconds - seconds) < SAME_FRAME_SECONDS)) return list;
  const frame = frameRate > 0 ? Math.round(seconds * frameRate) : 0;
  return renumber([...list, { Index: 0, TimestampSeconds: seconds, Frame: frame, Source: MANUAL_SOURCE }]);
}

export function removeSelection(list: ScreenshotSelection[], index: number): ScreenshotSelection[] {
  return renumber(list.filter((s) => s.Index !== index));
}

/**
 * The final choice of frames of the video, as the program keeps it for the steps and the upload:
 * the menu screens a disc's menus step added to the same stored choice are not frames of it, so
 * they are neither ticked, counted nor given a place here (the menus step shows them).
 */
export function chosenFrames(finals: ScreenshotImage[] | null | undefined): ScreenshotImage[] {
  return (finals ?? []).filter((f) => (f.Purpose ?? '').trim() !== 'menu');
}

/** Adds an image to the end of the final choice, or takes it out; keyed by its file path. */
export function toggleFinal(list: ScreenshotImage[], image: ScreenshotImage): ScreenshotImage[] {
  return list.some((x) => x.Path === image.Path) ? list.filter((x) => x.Path !== image.Path) : [...list, image];
}

/** Moves the image at i one place up (-1) or down (+1); ends stay put. */
export function moveFinal(list: ScreenshotImage[], i: number, dir: -1 | 1): ScreenshotImage[] {
  const j = i + dir;
  if (i < 0 || i >= list.length || j < 0 || j >= list.length) return list;
  const next = list.slice();
  [next[i], next[j]] = [next[j], next[i]];
  return next;
}

/** Every image known for the release once, in time order; a later group wins where paths repeat. */
export function mergeImages(...groups: Array<ScreenshotImage[] | null | undefined>): ScreenshotImage[] {
  const seen = new Map<string, ScreenshotImage>();
  for (const g of groups) for (const img of g ?? []) if (img.Path) seen.set(img.Path, img);
  return [...seen.values()].sort((a, b) => a.TimestampSeconds - b.TimestampSeconds || a.Path.localeCompare(b.Path));
}

/**
 * The final choice after a capture for the descriptions: the frames it took join the choice (in
 * time order after those already in it) until it holds as many as the settings ask (`wanted`);
 * the rest stay captured and unticked, for the user to choose. A capture to look at changes nothing.
 */
export function finalsAfterCapture(finals: ScreenshotImage[], captured: ScreenshotImage[] | null | undefined, purpose: string, wanted = Number.POSITIVE_INFINITY): ScreenshotImage[] {
  if (purpose !== 'final') return finals;
  const have = new Set(finals.map((f) => f.Path));
  const room = Math.max(0, wanted - finals.length);
  const added = mergeImages(captured)
    .filter((img) => !have.has(img.Path))
    .slice(0, room);
  return added.length > 0 ? [...finals, ...added] : finals;
}

/**
 * Whether the final choice the panel holds is one the program no longer does (a reset, a
 * preview with other ids): the step is not done, the stored choice is gone, and nothing of the
 * panel's is unsaved. The panel then drops it and reads the program's again, so the next
 * capture's choice is saved rather than taken for the old one.
 */
export function choiceGone(step: StepState, storedFinals: number, localFinals: number, unsaved: boolean): boolean {
  return step !== 'done' && step !== 'running' && storedFinals === 0 && localFinals > 0 && !unsaved;
}
