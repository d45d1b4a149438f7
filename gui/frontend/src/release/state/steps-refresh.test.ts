import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createStepsRefresher } from './steps-refresh';

/** A read whose answers the test lets through one at a time. */
function reads() {
  const calls: number[] = [];
  const open: Array<() => void> = [];
  let inFlight = 0;
  let most = 0;
  const read = (asked: number) =>
    new Promise<void>((done) => {
      calls.push(asked);
      inFlight++;
      most = Math.max(most, inFlight);
      open.push(() => {
        inFlight--;
        done();
      });
    });
  return { read, calls, answer: async () => { open.shift()?.(); await Promise.resolve(); await Promise.resolve(); }, most: () => most };
}

describe('reading the steps again', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('folds a burst of events into one call, within the coalescing time', async () => {
    const r = reads();
    const f = createStepsRefresher(r.read);
    for (let i = 0; i < 10; i++) f.request(50);
    await vi.advanceTimersByTimeAsync(49);
    expect(r.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.calls).toEqual([1]);
    expect(f.asked()).toBe(1);
  });

  it('keeps one call in flight: what is asked meanwhile is one more call after it', async () => {
    const r = reads();
    const f = createStepsRefresher(r.read);
    f.request(0);
    await vi.advanceTimersByTimeAsync(0);
    for (let i = 0; i < 5; i++) {
      f.request(0);
      await vi.advanceTimersByTimeAsync(10);
    }
    expect(r.calls).toEqual([1]);
    await r.answer();
    expect(r.calls).toEqual([1, 2]);
    await r.answer();
    await vi.advanceTimersByTimeAsync(1000);
    expect(r.calls).toEqual([1, 2]);
    expect(r.most()).toBe(1);
  });

  it('waits for typing to rest, and an event does not put off a call planned sooner', async () => {
    const r = reads();
    const f = createStepsRefresher(r.read);
    for (let i = 0; i < 5; i++) {
      f.request(200, true);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(r.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(100);
    expect(r.calls).toEqual([1]);
    await r.answer();
    f.request(0);
    f.request(50);
    await vi.advanceTimersByTimeAsync(0);
    expect(r.calls).toEqual([1, 2]);
  });

  it('calls nothing once stopped', async () => {
    const r = reads();
    const f = createStepsRefresher(r.read);
    f.request(50);
    f.stop();
    f.request(0);
    await vi.advanceTimersByTimeAsync(100);
    expect(r.calls).toEqual([]);
  });
});
