// @vitest-environment happy-dom
// A hand-over to the client again is offered only where pressing it can change what the client
// holds; where it cannot, the row says what the user can do instead.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { h, render } from 'preact';
import { act } from 'preact/test-utils';
import { bridge } from '../../bridge/bridge';
import { drawingRoot, settle } from '../../testkit/drawing-root.fake';
import { rememberJob, type StoredHandOverAnswer, type UploadSnapshot, type UploadTrackerState } from '../../bridge/jobs';
import type { StoredUpload } from '../state/release-state';
import { fakeShared } from '../state/release-shared.fake';
import { UploadPanel, uploadNote } from './UploadPanel';

const PATH = '/r/Film.2021.1080p.WEB-DL-GRP.mkv';
const TRACKERS = ['LDU'];
const MEND = "Handing the torrent to the client again changes nothing while it holds the torrent under another tracker: to seed it on LDU as well, add LDU's announce address to that torrent's trackers in qBittorrent";

function warnedRow(canHandToClient: boolean, handOverMend?: string): UploadTrackerState {
  return {
    tracker: 'LDU',
    status: 'uploaded-with-warnings',
    task: 'client_injection',
    taskStatus: 'failed',
    message: 'uploaded with warnings',
    warning: 'not seeded on LDU',
    canHandToClient,
    handOverMend,
    completedPieces: 0,
    totalPieces: 0,
    percent: 100,
    hashRateMiB: 0,
    uploadedCount: 1,
  };
}

const root = drawingRoot();
let snapshot: UploadSnapshot;

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(bridge, 'on').mockImplementation(() => () => undefined);
  vi.spyOn(bridge, 'answer').mockImplementation(((method: string) =>
    Promise.resolve(method === 'GetTrackerUploadSnapshot' ? { result: snapshot } : { result: undefined })) as typeof bridge.answer);
});

const byTestid = (id: string) => root().querySelector<HTMLElement>(`[data-testid="${id}"]`);

describe('the hand-over to the client again', () => {
  it.each([
    { name: 'a client that did not take the torrent', row: warnedRow(true), button: true, mend: null },
    { name: 'a client that holds it under another tracker', row: warnedRow(false, MEND), button: false, mend: MEND },
  ])('$name', async ({ row, button, mend }) => {
    snapshot = { jobID: 'job-1', status: 'completed_with_errors', currentTask: '', currentMessage: '', currentPercent: 0, trackers: [row], failedTrackers: [], uploadedCount: 1, error: '' };
    rememberJob('upload', PATH, TRACKERS, 'job-1');
    act(() => render(h(UploadPanel, { shared: fakeShared(PATH, TRACKERS) }), root()));
    for (let i = 0; i < 20 && !byTestid('upload-tracker'); i++) await settle();
    expect(byTestid('upload-tracker')).not.toBeNull();
    expect(byTestid('upload-hand-again') !== null).toBe(button);
    expect(byTestid('upload-hand-mend')?.textContent ?? null).toBe(mend);
  });
});

describe('the ended upload in one line', () => {
  const row = (tracker: string, status: string, message = ''): UploadTrackerState => ({ tracker, status, task: '', message, completedPieces: 0, totalPieces: 0, percent: 100, hashRateMiB: 0, uploadedCount: 0 }) as UploadTrackerState;
  const ended = (trackers: UploadTrackerState[], failedTrackers: string[] | null = null): UploadSnapshot =>
    ({ jobID: 'j', status: 'completed_with_errors', currentTask: '', currentMessage: '', currentPercent: 100, failedTrackers, uploadedCount: 1, error: '', trackers }) as UploadSnapshot;

  it.each([
    ['a tracker left out', [row('AITHER', 'skipped', 'left out: AITHER bans the group that made this release'), row('LDU', 'success')], null, 'Uploaded to LDU; AITHER left out'],
    ['one left out beside a failure', [row('AITHER', 'skipped'), row('LDU', 'failed')], ['LDU'], 'Failed on LDU; AITHER left out'],
  ])('never says uploaded of %s', (_name, trackers, failed, want) => expect(uploadNote(ended(trackers, failed))).toBe(want));
});

describe('a row whose client holds the torrent for another tracker', () => {
  const HELD = 'not seeded on LDU: qBittorrent holds this torrent for AITHER only';
  const held = (Client: string) => ({ Client, State: 'held', Message: HELD });
  // The row as the job gives it: the warning, the client's answers and what to do instead.
  it.each([
    { name: 'one client', clients: [held('qbittorrent')] },
    { name: 'two clients that answer the same', clients: [held('qbittorrent'), held('qbittorrent-2')] },
  ])('says the client\u2019s sentence once with $name', async ({ clients }) => {
    const row = { ...warnedRow(false, MEND), message: `uploaded with warnings: ${HELD}`, warning: HELD, clients };
    snapshot = { jobID: 'job-1', status: 'completed_with_errors', currentTask: '', currentMessage: '', currentPercent: 0, trackers: [row], failedTrackers: [], uploadedCount: 1, error: HELD };
    rememberJob('upload', PATH, TRACKERS, 'job-1');
    act(() => render(h(UploadPanel, { shared: fakeShared(PATH, TRACKERS) }), root()));
    for (let i = 0; i < 20 && !byTestid('upload-tracker'); i++) await settle();
    const text = byTestid('upload-tracker')?.textContent ?? '';
    expect(text.split('not seeded on LDU').length - 1, text).toBe(1);
    expect(text).toContain(HELD);
    expect(text).toContain(MEND);
  });
});

describe('a stored upload whose client lacks the torrent', () => {
  const MISSING = 'qBittorrent cannot find the files at /empty/: it is not seeding';
  const stored = (over: Partial<StoredUpload>): StoredUpload => ({ id: 7, tracker: 'LDU', status: 'uploaded-with-warnings', reason: MISSING, ...over });

  async function drawn(u: StoredUpload, answer: { result?: StoredHandOverAnswer; error?: string } = {}) {
    const asked: unknown[][] = [];
    vi.spyOn(bridge, 'answer').mockImplementation(((method: string, ...args: unknown[]) => {
      asked.push([method, ...args]);
      return Promise.resolve(method === 'HandStoredUploadToClient' ? answer : { result: undefined });
    }) as typeof bridge.answer);
    const refreshed = vi.fn();
    const shared = { ...fakeShared(PATH, TRACKERS), lastUploads: [u], uploadedBefore: ['LDU'], refreshStored: refreshed };
    act(() => render(h(UploadPanel, { shared }), root()));
    for (let i = 0; i < 20 && !byTestid('upload-last-tracker'); i++) await settle();
    expect(byTestid('upload-last-tracker')).not.toBeNull();
    return { asked, refreshed };
  }

  // Pressed, the row's record is handed over and nothing else is asked of the program.
  it.each([
    { name: 'the client took it', answer: { result: { recordID: 7, tracker: 'LDU', sourcePath: PATH, took: true, words: '', clients: [] } }, said: 'The torrent client took it.' },
    { name: 'the client did not take it', answer: { result: { recordID: 7, tracker: 'LDU', sourcePath: PATH, took: false, words: 'the torrent client did not take it: no', clients: [] } }, said: 'The torrent client did not take it.' },
    { name: 'the call failed', answer: { error: 'an upload to LDU is running for this release: hand the torrent over once it has ended' }, said: 'Handing to the client failed: An upload to LDU is running for this release: hand the torrent over once it has ended' },
  ])('offers the hand-over from its row: $name', async ({ answer, said }) => {
    const { asked, refreshed } = await drawn(stored({ canHandToClient: true }), answer);
    expect(byTestid('upload-last-tracker')?.textContent).toContain(MISSING);
    const button = byTestid('upload-last-hand-again');
    expect(button).not.toBeNull();
    act(() => button?.click());
    for (let i = 0; i < 20 && !byTestid('upload-last-hand-again-answer'); i++) await settle();
    expect(asked.filter((a) => a[0] === 'HandStoredUploadToClient')).toEqual([['HandStoredUploadToClient', 7]]);
    expect(asked.some((a) => a[0] === 'StartTrackerUpload')).toBe(false);
    expect(byTestid('upload-last-hand-again-answer')?.textContent?.trim()).toBe(said);
    expect(refreshed).toHaveBeenCalled();
  });

  it.each([
    { name: 'one the program does not offer it for', u: stored({}), mend: null },
    { name: 'one whose client holds it under another tracker', u: stored({ handOverMend: MEND }), mend: MEND },
  ])('offers no hand-over on $name', async ({ u, mend }) => {
    await drawn(u);
    expect(byTestid('upload-last-hand-again')).toBeNull();
    expect(byTestid('upload-last-hand-mend')?.textContent?.trim() ?? null).toBe(mend);
  });
});
