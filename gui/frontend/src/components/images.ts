// Local screenshots reach the page as data URLs (ReadScreenshotImage). They are large, so only a
// bounded number stays in memory and only a few reads run at once.

import { Limiter } from '../util/limit';

export type ImageReader = (path: string) => Promise<{ result?: unknown; error?: string }>;

export interface ImageAnswer {
  url: string | null;
  error: string | null;
}

const DATA_URL = /^data:image\/[a-z0-9.+-]+;base64,/i;

export class ImageCache {
  private readonly cache = new Map<string, ImageAnswer>();
  private readonly pending = new Map<string, Promise<ImageAnswer>>();
  private readonly limiter: Limiter;

  constructor(
    private readonly reader: ImageReader,
    // Full-size screenshots as data URLs run to several MB each.
    private readonly maxEntries = 16,
    maxParallel = 3,
  ) {
    this.limiter = new Limiter(maxParallel);
  }

  get(path: string): Promise<ImageAnswer> {
    const hit = this.cache.get(path);
    if (hit) {
      // Most recently used goes last, so eviction takes the oldest.
      this.cache.delete(path);
      this.cache.set(path, hit);
      return Promise.resolve(hit);
    }
    const inFlight = this.pending.get(path);
    if (inFlight) return inFlight;
    const p = this.limiter
      .run(() => this.reader(path))
      .then(
        (a): ImageAnswer => {
          if (a.error) return { url: null, error: a.error };
          return typeof a.result === 'string' && DATA_URL.test(a.result) ? { url: a.result, error: null } : { url: null, error: 'not an image' };
        },
        (err: unknown): ImageAnswer => ({ url: null, error: String(err) }),
      )
      .then((ans) => {
        this.pending.delete(path);
        // Failures are not kept: the file may appear once a capture finishes.
        if (ans.url) this.put(path, ans);
        return ans;
      });
    this.pending.set(path, p);
    return p;
  }

  /** Forgets a path, e.g. after the image was deleted or captured again. */
  forget(path: string) {
    this.cache.delete(path);
  }

  size(): number {
    return this.cache.size;
  }

  private put(path: string, ans: ImageAnswer) {
    this.cache.set(path, ans);
    while (this.cache.size > this.maxEntries) {
      const oldest = this.cache.keys().next().value as string;
      this.cache.delete(oldest);
    }
  }
}
