// Reading the release's steps again: at most one call in flight, and every request made while
// one runs folded into one more call after it, so a burst of events costs two calls, not many.

import { realTimers, type Timers } from '../../util/timers';

export interface StepsRefresher {
  /**
   * Asks for a call within `delayMs`. A debounced request (typing) moves a call already planned
   * to its own time; any other request only brings it sooner.
   */
  request(delayMs: number, debounce?: boolean): void;
  /** How many calls have been started so far. */
  asked(): number;
  stop(): void;
}

/** `read` makes one call, numbered from 1; it must not throw. */
export function createStepsRefresher(read: (asked: number) => Promise<void>, timers: Timers = realTimers, now: () => number = Date.now): StepsRefresher {
  let handle: unknown = null;
  let due = 0;
  let inFlight = false;
  let again = false;
  let asked = 0;
  let stopped = false;
  const fire = () => {
    handle = null;
    if (stopped) return;
    if (inFlight) {
      again = true;
      return;
    }
    inFlight = true;
    void read(++asked).finally(() => {
      inFlight = false;
      if (again && !stopped) {
        again = false;
        fire();
      }
    });
  };
  return {
    request(delayMs, debounce = false) {
      if (stopped) return;
      const at = now() + delayMs;
      if (handle !== null) {
        if (!debounce && due <= at) return;
        timers.clear(handle);
      }
      due = at;
      handle = timers.set(fire, delayMs);
    },
    asked: () => asked,
    stop() {
      stopped = true;
      if (handle !== null) timers.clear(handle);
      handle = null;
    },
  };
}
