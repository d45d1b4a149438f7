import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Bridge } from '../../bridge/bridge';
import { dupeNote, dupeStepState } from './dupes';
import { followJob, JOB_QUIET_MS, newerSnapshot, type DupeCheckSnapshot } from '../../bridge/jobs';

// An event stream that connects and then never delivers anything, as a dropped stream does.
class SilentSource {
  names = new Set<string>();
  addEventListener(name: string) {
    this.names.add(name);
  }
  removeEventListener(name: string) {
    this.names.delete(name);
  }
  close() {}
}

const snap = (status: string, completed: number): DupeCheckSnapshot => ({
  jobID: 'j1',
  sourcePath: '/r/film.mkv',
  status,
  trackers: [
    { tracker: 'BLU', status: completed > 0 ? 'completed' : 'running', message: '', result: { Filtered: [] }, startedAt: '', finishedAt: '' },
    { tracker: 'AITHER', status: completed > 1 ? 'completed' : 'running', message: '', result: { Filtered: [] }, startedAt: '', finishedAt: '' },
  ],
  completedCount: completed,
  totalCount: 2,
  error: '',
  startedAt: '',
  finishedAt: '',
});

/** A bridge whose snapshot answers come from `answers` in turn (the last one repeats). */
function bridgeOver(answers: DupeCheckSnapshot[], calls: string[]) {
  const source = new SilentSource();
  const fetchImpl = (async (input: RequestInfo | URL) => {
    calls.push(String(input));
    const next = answers.length > 1 ? answers.shift()! : answers[0];
    return new Response(JSON.stringify({ result: next }), { status: 200 });
  }) as typeof fetch;
  return { bridge: new Bridge({ fetchImpl, eventSource: () => source }), source };
}

function follow(b: Bridge) {
  let cur: DupeCheckSnapshot | null = null;
  const errors: string[] = [];
  const f = followJob<DupeCheckSnapshot>(
    { subscribe: (fn) => b.on('dupe:job:j1', (p) => fn(p as DupeCheckSnapshot)), snapshot: () => b.answer('GetDupeCheckSnapshot', 'j1') },
    (s) => {
      cur = newerSnapshot(cur, s);
    },
    (e) => errors.push(e),
  );
  return { f, now: () => cur, errors };
}

describe('following a job whose events never come', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('reads the snapshot after subscribing and again while the events stay quiet, until it ended', async () => {
    const calls: string[] = [];
    const { bridge, source } = bridgeOver([snap('running', 0), snap('running', 1), snap('completed', 2)], calls);
    const { f, now } = follow(bridge);
    expect(source.names.has('dupe:job:j1')).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(now()?.completedCount).toBe(0);
    expect(dupeNote(now()!)).toBe('Checking 0 of 2 trackers…');
    await vi.advanceTimersByTimeAsync(JOB_QUIET_MS);
    await vi.advanceTimersByTimeAsync(JOB_QUIET_MS);
    expect(now()?.status).toBe('completed');
    expect(dupeStepState(now()!)).toBe('done');
    // An ended job is not read again.
    const reads = calls.length;
    await vi.advanceTimersByTimeAsync(5 * JOB_QUIET_MS);
    expect(calls.length).toBe(reads);
    f.stop();
    expect(source.names.has('dupe:job:j1')).toBe(false);
  });

  it('reads the snapshot at once when asked (a cancel), without waiting for the quiet time', async () => {
    const calls: string[] = [];
    const { bridge } = bridgeOver([snap('running', 0), snap('canceled', 0)], calls);
    const { f, now } = follow(bridge);
    await vi.advanceTimersByTimeAsync(0);
    f.refresh();
    await vi.advanceTimersByTimeAsync(0);
    expect(now()?.status).toBe('canceled');
    expect(calls.length).toBe(2);
    f.stop();
  });

  it('does not read while the events keep coming', async () => {
    const calls: string[] = [];
    const relays = new Map<string, (ev: MessageEvent) => void>();
    const source = {
      addEventListener: (n: string, fn: (ev: MessageEvent) => void) => relays.set(n, fn),
      removeEventListener: (n: string) => relays.delete(n),
      close() {},
    };
    const fetchImpl = (async (input: RequestInfo | URL) => {
      calls.push(String(input));
      return new Response(JSON.stringify({ result: snap('running', 0) }), { status: 200 });
    }) as typeof fetch;
    const { f, now } = follow(new Bridge({ fetchImpl, eventSource: () => source }));
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.length).toBe(1);
    for (let i = 0; i < 4; i++) {
      await vi.advanceTimersByTimeAsync(JOB_QUIET_MS / 2);
      relays.get('dupe:job:j1')?.({ data: JSON.stringify(snap('running', i % 2)) } as MessageEvent);
    }
    relays.get('dupe:job:j1')?.({ data: JSON.stringify(snap('completed', 2)) } as MessageEvent);
    await vi.advanceTimersByTimeAsync(3 * JOB_QUIET_MS);
    expect(calls.length).toBe(1);
    expect(now()?.status).toBe('completed');
    f.stop();
  });

  it('takes no snapshot answered beside an error: the job is not one the program has', async () => {
    const empty = { ...snap('', 0), jobID: '', sourcePath: '', trackers: null, totalCount: 0 };
    const fetchImpl = (async () => new Response(JSON.stringify({ error: 'dupe job not found', result: empty }), { status: 200 })) as typeof fetch;
    const { f, now, errors } = follow(new Bridge({ fetchImpl, eventSource: () => new SilentSource() }));
    await vi.advanceTimersByTimeAsync(0);
    expect(now()).toBeNull();
    expect(errors).toEqual(['dupe job not found']);
    f.stop();
  });
});
