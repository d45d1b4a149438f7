import { describe, expect, it } from 'vitest';
import { clientAnswerDetails, clientAnswersFailed, clientAnswerText, createBatcher, latestOnly, linesFor, mergeClientAnswers, mergeUploadProgress, newerMenuSnapshot, type ClientAnswers, type Timers } from './progress';
import type { DVDMenuCaptureSnapshot } from '../../bridge/types';

describe('analyser lines', () => {
  it('keeps the lines of the path being worked on', () => {
    const batch = [
      { path: '/r/a', line: 'one' },
      { path: '/r/b', line: 'other release' },
      { path: '', line: 'unnamed' },
      { path: ' /r/a ', line: '  two' },
      { path: '/r//a/', line: 'three' },
      { path: '/r/ab', line: 'not ours' },
      { path: '/r/a' },
      null,
      'garbage',
    ];
    expect(linesFor(batch, '/r/a')).toEqual(['one', 'unnamed', '  two', 'three']);
    expect(linesFor([{ path: '/', line: 'root' }], '/')).toEqual(['root']);
  });
});

describe('mergeUploadProgress', () => {
  const up = (o: Record<string, unknown>) => ({ sourcePath: '/r', tracker: 'blu', task: 'hash', status: 'running', message: '', percent: 0, ...o });

  it('keeps one row per tracker in first-seen order and ignores other releases', () => {
    let t = mergeUploadProgress([], up({ percent: 10, message: 'hashing' }), '/r');
    t = mergeUploadProgress(t, up({ tracker: 'AITHER', percent: 5 }), '/r');
    t = mergeUploadProgress(t, up({ tracker: 'BLU', percent: 40 }), '/r');
    t = mergeUploadProgress(t, up({ sourcePath: '/elsewhere', percent: 99 }), '/r');
    expect(t.map((r) => [r.tracker, r.percent, r.message])).toEqual([
      ['BLU', 40, 'hashing'],
      ['AITHER', 5, ''],
    ]);
  });

  it('clamps percentages and tolerates missing numbers', () => {
    const t = mergeUploadProgress([], { sourcePath: '/r', tracker: '', percent: 250, hashRateMiB: Number.NaN }, '/r');
    expect(t[0]).toMatchObject({ tracker: '', percent: 100, hashRateMiB: 0, completedPieces: 0 });
    expect(mergeUploadProgress(t, null, '/r')).toBe(t);
  });
});

describe('newerMenuSnapshot', () => {
  const snap = (o: Partial<DVDMenuCaptureSnapshot>): DVDMenuCaptureSnapshot =>
    ({ jobID: 'j1', status: 'running', discoveredMenus: 0, visitedStates: 0, visitedButtons: 0, capturedCount: 0, ...o }) as DVDMenuCaptureSnapshot;

  it.each([
    ['an older running state after a newer one', snap({ capturedCount: 3 }), snap({ capturedCount: 1 }), 'cur'],
    ['running after finished', snap({ status: 'completed' }), snap({ capturedCount: 9 }), 'cur'],
    ['queued after running', snap({}), snap({ status: 'queued' }), 'cur'],
    ['a snapshot of another job', snap({}), snap({ jobID: 'j2', capturedCount: 5 }), 'cur'],
    ['more work', snap({ capturedCount: 1 }), snap({ capturedCount: 2 }), 'next'],
    ['the final state with fewer counters', snap({ capturedCount: 4 }), snap({ status: 'failed', capturedCount: 0 }), 'next'],
  ])('%s', (_name, cur, next, want) => {
    expect(newerMenuSnapshot(cur, next, 'j1')).toBe(want === 'cur' ? cur : next);
  });

  it('takes the first snapshot of the job and nothing else', () => {
    const s = snap({});
    expect(newerMenuSnapshot(null, s, 'j1')).toBe(s);
    expect(newerMenuSnapshot(null, snap({ jobID: 'x' }), 'j1')).toBeNull();
  });
});

function fakeClock() {
  let now = 0;
  const queue: Array<{ at: number; fn: () => void; id: number }> = [];
  let nextId = 1;
  const timers: Timers = {
    set: (fn, ms) => {
      const id = nextId++;
      queue.push({ at: now + ms, fn, id });
      return id;
    },
    clear: (h) => {
      const i = queue.findIndex((q) => q.id === h);
      if (i >= 0) queue.splice(i, 1);
    },
  };
  return {
    timers,
    now: () => now,
    advance(ms: number) {
      now += ms;
      for (;;) {
        queue.sort((a, b) => a.at - b.at);
        if (queue.length === 0 || queue[0].at > now) break;
        queue.shift()!.fn();
      }
    },
  };
}

describe('createBatcher', () => {
  it('flushes the first item at once, coalesces the rest and drops nothing', () => {
    const clock = fakeClock();
    const got: number[][] = [];
    const b = createBatcher<number>((items) => got.push(items), 100, clock.timers, clock.now);
    b.push(1);
    expect(got).toEqual([[1]]);
    clock.advance(10);
    b.push(2);
    b.push(3);
    expect(got).toHaveLength(1);
    clock.advance(89);
    expect(got).toHaveLength(1);
    clock.advance(1);
    expect(got).toEqual([[1], [2, 3]]);
    b.push(4);
    b.drain();
    expect(got).toEqual([[1], [2, 3], [4]]);
    clock.advance(500);
    expect(got).toHaveLength(3);
  });

  it('cancel discards what is pending', () => {
    const clock = fakeClock();
    const got: number[][] = [];
    const b = createBatcher<number>((items) => got.push(items), 100, clock.timers, clock.now);
    b.push(1);
    b.push(2);
    b.cancel();
    clock.advance(1000);
    expect(got).toEqual([[1]]);
  });
});

describe('latestOnly', () => {
  it('marks answers of superseded calls', async () => {
    const resolvers: Array<(v: string) => void> = [];
    const call = latestOnly((_x: string) => new Promise<string>((r) => resolvers.push(r)));
    const first = call('a');
    const second = call('b');
    resolvers[1]('B');
    resolvers[0]('A');
    expect(await second).toEqual({ current: true, value: 'B' });
    expect(await first).toEqual({ current: false, value: 'A' });
  });
});

describe('torrent client answers', () => {
  const base = { sourcePath: '/r/film.mkv', tracker: 'blu', task: 'client_injection', message: '', percent: 100 };
  it('keep each tracker\u2019s answers from the injection updates of the release', () => {
    let t: ClientAnswers = {};
    t = mergeClientAnswers(t, { ...base, status: 'running', message: 'Injecting torrent into client' }, '/r/film.mkv');
    expect(t).toEqual({});
    const checking = { Client: 'qb', State: 'checking', ClientState: 'checkingUP', SavePath: '/r', HashCheck: true, Message: '' };
    t = mergeClientAnswers(t, { ...base, status: 'completed', clients: [checking] }, '/r/film.mkv');
    expect(t.BLU).toEqual([checking]);
    // Another release's updates and other tasks change nothing.
    expect(mergeClientAnswers(t, { ...base, sourcePath: '/other.mkv', status: 'completed', clients: [] }, '/r/film.mkv')).toBe(t);
    expect(mergeClientAnswers(t, { ...base, task: 'upload', status: 'completed' }, '/r/film.mkv')).toBe(t);
    expect(clientAnswerText(checking)).toBe('qb is checking the files (checkingUP, save path /r)');
    expect(clientAnswersFailed(t.BLU)).toBe(false);
  });

  it('read an older program\u2019s bare completion or failure', () => {
    let t = mergeClientAnswers({}, { ...base, status: 'completed', message: 'Client injection complete' }, '/r/film.mkv');
    expect(clientAnswerText(t.BLU[0])).toBe('The torrent client took the torrent');
    t = mergeClientAnswers(t, { ...base, tracker: 'AITHER', status: 'failed', message: 'Client injection failed' }, '/r/film.mkv');
    expect(clientAnswersFailed(t.AITHER)).toBe(true);
    expect(clientAnswerText({ Client: 'qb', State: 'error', ClientState: 'missingFiles', Message: 'the client does not find the release\u2019s files' })).toBe(
      'qb reports an error: the client does not find the release\u2019s files (missingFiles)',
    );
  });

  it('say that a client holds the torrent under another tracker, which is not a taken torrent', () => {
    const held = { Client: 'qbittorrent', State: 'held', Message: 'already holds this torrent under AITHER' };
    expect(clientAnswerText(held)).toBe('qbittorrent already holds this torrent under AITHER');
    expect(clientAnswerText({ Client: 'qb', State: 'held', Message: '' })).toBe('qb already holds this torrent under another tracker');
    expect(clientAnswersFailed([{ Client: 'qb', State: 'seeding', Message: '' }, held])).toBe(true);
  });

  it.each([
    ['held', 'not seeded on LDU: qBittorrent holds this torrent for AITHER only', 'not seeded on LDU: qBittorrent holds this torrent for AITHER only'],
    ['error', 'qBittorrent cannot find the files at /m/: it is not seeding', 'qBittorrent cannot find the files at /m/: it is not seeding (missingFiles)'],
    ['error', 'qBittorrent reports an error for the torrent at /m/: it is not seeding', 'qBittorrent reports an error for the torrent at /m/: it is not seeding (missingFiles)'],
  ])('show a %s answer that is a whole sentence without the client name before it', (State, Message, want) => {
    const ClientState = State === 'held' ? '' : 'missingFiles';
    expect(clientAnswerText({ Client: 'qbittorrent', State, ClientState, Message })).toBe(want);
  });
});

describe('a torrent client that failed', () => {
  // The clients' answers as the program sends them: the root cause of the client's failure.
  it.each([
    [
      'a closed port',
      'dial tcp 127.0.0.1:41234: connect: connection refused',
      'qbittorrent reports an error: it could not be reached at 127.0.0.1:41234 (connection refused); check that qBittorrent is running, and its Web UI address and port in Settings',
    ],
    [
      'a name that does not resolve',
      'dial tcp: lookup qbit.lan: Could not resolve host: qbit.lan',
      'qbittorrent reports an error: it could not be reached (its address qbit.lan could not be looked up); check that qBittorrent is running, and its Web UI address and port in Settings',
    ],
    [
      'a connect time-out',
      'dial tcp 10.0.0.2:8080: connect timed out after 10s',
      'qbittorrent reports an error: it did not answer within 10s; check that qBittorrent is running, and its Web UI address and port in Settings',
    ],
    ['a refused login', 'qbit login response was not successful', 'qbittorrent reports an error: it refused the login; check the Web UI user name and password in Settings'],
    ['a banned address', 'login error; status code: 403', 'qbittorrent reports an error: it refused the login (403); check the Web UI user name and password in Settings'],
  ])('%s is said of the client, its raw text under the details', (_name, message, want) => {
    const c = { Client: 'qbittorrent', State: 'error', Message: message };
    expect(clientAnswerText(c)).toBe(want);
    expect(clientAnswerText(c)).not.toMatch(/the site|dial tcp/);
    expect(clientAnswerDetails(c)).toBe(message);
  });

  it('keeps a message that is words already, with nothing under the details', () => {
    const c = { Client: 'qb', State: 'error', ClientState: 'missingFiles', Message: 'the client does not find the release\u2019s files' };
    expect(clientAnswerDetails(c)).toBe('');
    expect(clientAnswerDetails({ Client: 'qb', State: 'added', Message: 'dial tcp 1.2.3.4:5: connect: connection refused' })).toBe('');
  });
});
