import { describe, expect, it } from 'vitest';
import { IconCache } from './icons';
import { ImageCache } from './images';
import { Limiter } from '../util/limit';

const PNG = 'data:image/png;base64,iVBORw0KGgo=';

describe('IconCache', () => {
  it('asks once per tracker, whatever the spelling, and remembers failures', async () => {
    const asked: string[] = [];
    const cache = new IconCache(async (t) => {
      asked.push(t);
      return t.toUpperCase() === 'BLU' ? { result: PNG } : { error: 'gui: failed to fetch icon from all candidate URLs' };
    });
    const [a, b] = await Promise.all([cache.get('blu'), cache.get(' BLU ')]);
    expect([a, b]).toEqual([PNG, PNG]);
    expect(await cache.get('PTP')).toBeNull();
    expect(await cache.get('ptp')).toBeNull();
    expect(asked).toEqual(['blu', 'PTP']);
    expect(cache.peek('Blu')).toBe(PNG);
    expect(cache.peek('HDB')).toBeUndefined();
  });

  it.each([['javascript:alert(1)'], ['data:text/html;base64,PGI+'], [42], ['data:image/png;base64,<svg onload=x>']])('refuses %s as an icon', async (result) => {
    const cache = new IconCache(async () => ({ result }));
    expect(await cache.get('X')).toBeNull();
  });

  it('treats a rejected call as no icon', async () => {
    const cache = new IconCache(() => Promise.reject(new Error('down')));
    expect(await cache.get('X')).toBeNull();
    expect(await cache.get('')).toBeNull();
  });
});

describe('ImageCache', () => {
  it('runs at most maxParallel reads and shares a read in flight', async () => {
    let running = 0;
    let peak = 0;
    const calls: string[] = [];
    const release: Array<() => void> = [];
    const cache = new ImageCache(
      (p) => {
        calls.push(p);
        running++;
        peak = Math.max(peak, running);
        return new Promise((r) => release.push(() => (running--, r({ result: PNG }))));
      },
      10,
      2,
    );
    const all = Promise.all(['a', 'b', 'c', 'a'].map((p) => cache.get(p)));
    await Promise.resolve();
    await Promise.resolve();
    expect(calls).toEqual(['a', 'b']);
    while (release.length > 0 || calls.length < 3) {
      release.shift()?.();
      await new Promise((r) => setTimeout(r, 0));
    }
    const got = await all;
    expect(got.every((g) => g.url === PNG)).toBe(true);
    expect(calls).toEqual(['a', 'b', 'c']);
    expect(peak).toBe(2);
  });

  it('evicts the least recently used and does not keep failures', async () => {
    const calls: string[] = [];
    let fail = true;
    const cache = new ImageCache(async (p) => {
      calls.push(p);
      if (p === 'bad' && fail) return { error: 'read preview image: no such file' };
      return { result: PNG };
    }, 2);
    await cache.get('a');
    await cache.get('b');
    await cache.get('a'); // a is now the most recent
    await cache.get('c'); // evicts b
    await cache.get('a');
    await cache.get('b');
    expect(calls).toEqual(['a', 'b', 'c', 'b']);
    expect((await cache.get('bad')).error).toMatch(/no such file/);
    fail = false;
    expect((await cache.get('bad')).url).toBe(PNG);
    expect(cache.size()).toBe(2);
  });

  it('refuses answers that are not image data URLs', async () => {
    const cache = new ImageCache(async () => ({ result: 'file:///etc/passwd' }));
    expect(await cache.get('x')).toEqual({ url: null, error: 'not an image' });
  });
});

describe('Limiter', () => {
  it('runs at most n tasks, in order of arrival, and frees a slot when a task fails', async () => {
    const limiter = new Limiter(2);
    const started: number[] = [];
    const finish: Array<(ok: boolean) => void> = [];
    const task = (i: number) => () =>
      new Promise<number>((resolve, reject) => {
        started.push(i);
        finish[i] = (ok) => (ok ? resolve(i) : reject(new Error(`task ${i}`)));
      });
    const results = [1, 2, 3, 4].map((i) => limiter.run(task(i)).catch((e: Error) => e.message));
    const tick = () => new Promise((r) => setTimeout(r, 0));
    await tick();
    expect(started).toEqual([1, 2]);
    finish[1](false);
    await tick();
    expect(started).toEqual([1, 2, 3]);
    finish[2](true);
    finish[3](true);
    await tick();
    finish[4](true);
    expect(await Promise.all(results)).toEqual(['task 1', 2, 3, 4]);
  });
});
