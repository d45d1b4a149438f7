// Tracker icons come as data URLs from GetTrackerIcon. Each tracker is asked once per session:
// concurrent rows share one call, and a failure is remembered too (the back end caches its
// own failures for a day, so asking again would only repeat the answer). A first fetch can take
// the back end several seconds per site, so only a few run at once and the rest of the page's
// calls are not kept waiting behind a screen full of icons.

const MAX_PARALLEL_FETCHES = 3;

import { Limiter } from '../util/limit';

export type IconFetcher = (tracker: string) => Promise<{ result?: unknown; error?: string }>;

const ICON_DATA_URL = /^data:image\/[a-z0-9.+-]+;base64,[a-z0-9+/=]+$/i;

export function iconKey(tracker: string): string {
  return tracker.trim().toUpperCase();
}

export class IconCache {
  private readonly done = new Map<string, string | null>();
  private readonly pending = new Map<string, Promise<string | null>>();
  private readonly limiter: Limiter;

  constructor(
    private readonly fetcher: IconFetcher,
    maxParallel = MAX_PARALLEL_FETCHES,
  ) {
    this.limiter = new Limiter(maxParallel);
  }

  /** The icon already known for a tracker: a data URL, null after a failure, undefined if never asked. */
  peek(tracker: string): string | null | undefined {
    return this.done.get(iconKey(tracker));
  }

  get(tracker: string): Promise<string | null> {
    const key = iconKey(tracker);
    if (!key) return Promise.resolve(null);
    if (this.done.has(key)) return Promise.resolve(this.done.get(key) ?? null);
    const inFlight = this.pending.get(key);
    if (inFlight) return inFlight;
    const p = this.limiter
      .run(() => this.fetcher(tracker.trim()))
      .then((a) => (!a.error && typeof a.result === 'string' && ICON_DATA_URL.test(a.result) ? a.result : null))
      .catch(() => null)
      .then((url) => {
        this.done.set(key, url);
        this.pending.delete(key);
        return url;
      });
    this.pending.set(key, p);
    return p;
  }
}
