import { describe, expect, it } from 'vitest';
import { addSelection, chosenFrames, choiceGone, finalsAfterCapture, mergeImages, moveFinal, removeSelection, toggleFinal } from './screens';
import type { StepState } from './steps';
import type { ScreenshotImage } from '../../bridge/types';

const img = (Path: string, TimestampSeconds = 0) => ({ Path, TimestampSeconds }) as ScreenshotImage;

describe('capture points', () => {
  it('stay sorted, numbered from 0 and unique per moment', () => {
    let l = addSelection([], 600, 3600, 24);
    l = addSelection(l, 60.5, 3600, 24);
    l = addSelection(l, 600.0004, 3600, 24);
    l = addSelection(l, 4000, 3600, 24);
    l = addSelection(l, -1, 3600, 24);
    expect(l.map((s) => [s.Index, s.TimestampSeconds, s.Frame])).toEqual([
      [0, 60.5, 1452],
      [1, 600, 14400],
    ]);
    expect(removeSelection(l, 0).map((s) => [s.Index, s.TimestampSeconds])).toEqual([[0, 600]]);
  });

  it('accept any time when the duration is unknown', () => {
    expect(addSelection([], 99999, 0, 0)).toHaveLength(1);
  });
});

describe('final choice', () => {
  it('toggles by path and keeps the order of choosing', () => {
    let f = toggleFinal([], img('b'));
    f = toggleFinal(f, img('a'));
    f = toggleFinal(f, img('c'));
    f = toggleFinal(f, img('a'));
    expect(f.map((x) => x.Path)).toEqual(['b', 'c']);
  });

  it('moves within bounds only', () => {
    const f = [img('a'), img('b'), img('c')];
    expect(moveFinal(f, 2, -1).map((x) => x.Path)).toEqual(['a', 'c', 'b']);
    expect(moveFinal(f, 0, -1)).toBe(f);
    expect(moveFinal(f, 2, 1)).toBe(f);
    expect(f.map((x) => x.Path)).toEqual(['a', 'b', 'c']);
  });

  it('merges image lists once per path in time order', () => {
    const out = mergeImages([img('x', 30), img('y', 10)], null, [{ ...img('x', 30), Width: 1920 }]);
    expect(out.map((x) => x.Path)).toEqual(['y', 'x']);
    expect(out[1].Width).toBe(1920);
  });
});

describe('a capture for the descriptions', () => {
  it('puts the frames it took into the final choice; a capture to look at does not', () => {
    const before = [img('/s/a.png', 50)];
    const took = [img('/s/c.png', 90), img('/s/b.png', 70), img('/s/a.png', 50)];
    expect(finalsAfterCapture(before, took, 'final').map((x) => x.Path)).toEqual(['/s/a.png', '/s/b.png', '/s/c.png']);
    expect(finalsAfterCapture(before, took, 'preview')).toBe(before);
    expect(finalsAfterCapture(before, [], 'final')).toBe(before);
    expect(finalsAfterCapture([], null, 'final')).toEqual([]);
  });

  // [in the choice, frames taken, the settings ask, the choice after]
  const capped: Array<[string[], string[], number, string[]]> = [
    // Three chosen as asked, then five more spread: the choice stays three.
    [['a', 'b', 'c'], ['d', 'e', 'f', 'g', 'h'], 3, ['a', 'b', 'c']],
    [['a'], ['b', 'c', 'd'], 3, ['a', 'b', 'c']],
    [[], ['a', 'b', 'c', 'd'], 3, ['a', 'b', 'c']],
    // More than asked, chosen by the user before: kept, nothing added.
    [['a', 'b', 'c', 'd'], ['e'], 3, ['a', 'b', 'c', 'd']],
  ];
  it.each(capped)('never grows the choice past what the settings ask: %j + %j, %d asked', (before, took, wanted, after) => {
    const at = (names: string[], from: number) => names.map((n, i) => img(`/s/${n}.png`, from + i * 10));
    expect(finalsAfterCapture(at(before, 0), at(took, 100), 'final', wanted).map((x) => x.Path)).toEqual(after.map((n) => `/s/${n}.png`));
  });
});

describe("a disc's final choice", () => {
  const menu = (Path: string) => ({ ...img(Path), Purpose: 'menu' }) as ScreenshotImage;
  // The plan lists the menus step's screens in the same stored choice as the frames.
  const plan = [menu('/s/dvd-menu-01.png'), menu('/s/dvd-menu-02.png'), menu('/s/dvd-menu-03.png'), { ...img('/s/f1.png', 10), Purpose: 'final' } as ScreenshotImage];

  it('holds the frames of the video only, as the steps and the upload count it', () => {
    expect(chosenFrames(plan).map((x) => x.Path)).toEqual(['/s/f1.png']);
    expect(chosenFrames(null)).toEqual([]);
  });

  it('takes the frames a capture for the descriptions took, whatever menus are chosen', () => {
    const took = [img('/s/f2.png', 20), img('/s/f3.png', 30)];
    expect(finalsAfterCapture(chosenFrames(plan), took, 'final', 3).map((x) => x.Path)).toEqual(['/s/f1.png', '/s/f2.png', '/s/f3.png']);
  });
});

describe('a final choice the program no longer holds', () => {
  // [step as answered, stored final choice, the panel's choice, unsaved changes, dropped]
  const cases: Array<[StepState, number, number, boolean, boolean]> = [
    ['stale', 0, 3, false, true],
    ['idle', 0, 3, false, true],
    ['failed', 0, 3, false, true],
    ['done', 0, 3, false, false],
    ['running', 0, 3, false, false],
    ['stale', 3, 3, false, false],
    ['idle', 0, 0, false, false],
    ['idle', 0, 3, true, false],
  ];
  it.each(cases)('step %s, %d stored, %d here, unsaved %s: dropped %s', (step, stored, here, unsaved, want) => {
    expect(choiceGone(step, stored, here, unsaved)).toBe(want);
  });

  it('lets the next capture for the descriptions be saved as the choice', () => {
    const old = [img('/s/a.png', 10), img('/s/b.png', 20)];
    // The same frames taken again after a reset: kept, they would be taken for the old choice.
    expect(finalsAfterCapture(old, old, 'final')).toBe(old);
    expect(choiceGone('stale', 0, old.length, false)).toBe(true);
    expect(finalsAfterCapture([], old, 'final').map((f) => f.Path)).toEqual(['/s/a.png', '/s/b.png']);
  });
});
