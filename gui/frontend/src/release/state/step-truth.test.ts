import { describe, expect, it } from 'vitest';
import { forgetReleaseJobs, rememberedJobs, rememberJob, type JobStore } from '../../bridge/jobs';
import { findFinishedDupeChecks } from './release-jobs';
import { answeredStep, descriptionRebuildKey, dupeOutcomeOf, eventConcerns, pendingAfterAnswer, pendingEnded, pendingStarted, shownSteps, storedSignature, viewBoard, type PendingCalls } from './step-truth';
import { nextButton, STATE_LABELS, type StepInfo, type StepState } from './steps';
import type { ProgramStepId, ReleaseSteps, ReleaseStepState } from '../../bridge/types';

const OPENED: StepInfo = { state: 'done', note: 'File or folder without a disc structure' };

function step(Step: ProgramStepId, State: StepState, Note = '', over: Partial<ReleaseStepState> = {}): ReleaseStepState {
  return { Step, State, Note, Changed: '', Covers: [], MadeAt: '', ...over };
}

function answer(steps: ReleaseStepState[], over: Partial<ReleaseSteps> = {}): ReleaseSteps {
  return { SourcePath: '/r/film.mkv', Disc: '', Revision: 7, Steps: steps, Blocked: [], Dupes: null, UploadRunning: [], ...over };
}

describe('the steps as the program answers them', () => {
  // Every state a step can be answered in, with the words beside it, is drawn as it came.
  const cases: Array<[ProgramStepId, StepState, string]> = [
    ['metadata', 'done', 'The Matrix (1999) · 2 trackers'],
    ['metadata', 'blocked', 'Tracker rules block AITHER'],
    ['screenshots', 'idle', '3 captured, none chosen yet'],
    ['screenshots', 'stale', 'The playlist choice changed since the screenshots were taken: take them again'],
    ['images', 'running', 'Uploading 4 images to imgbox…'],
    ['description', 'failed', 'AITHER would get 0 uploaded screenshots'],
    ['dupes', 'warned', 'Possible duplicates on LDU'],
    ['upload', 'canceled', 'Canceled before anything was sent'],
    ['upload', 'warned', 'Uploaded to AITHER with warnings'],
  ];
  it.each(cases)('%s reads %s with its words', (id, state, note) => {
    const b = viewBoard(answer([step(id, state, note)]), OPENED);
    expect(b[id]).toEqual({ state, note });
    expect(STATE_LABELS[b[id].state]).toBeTruthy();
  });

  it('says a run ended by Cancel in words a user acts on, whatever the program wrapped it in', () => {
    const b = viewBoard(answer([step('dryrun', 'failed', 'gui: core: context canceled: context canceled'), step('metadata', 'failed', 'gui: core: lookup: context canceled'), step('images', 'failed', 'pixhost answered 500')]), OPENED);
    expect(b.dryrun).toEqual({ state: 'canceled', note: 'Dry run canceled: nothing was sent to the trackers.' });
    expect(b.metadata.state).toBe('canceled');
    expect(b.metadata.note).not.toMatch(/gui:|core:/);
    expect(b.images).toEqual({ state: 'failed', note: 'pixhost answered 500' });
    const worded = viewBoard(answer([step('dryrun', 'failed', 'Dry run canceled: nothing was sent to the trackers.')]), OPENED);
    expect(worded.dryrun).toEqual({ state: 'canceled', note: 'Dry run canceled: nothing was sent to the trackers.' });
  });

  it('reads no step as running once the program has stopped', () => {
    const a = answer([step('upload', 'running', 'An upload to AITHER is running'), step('metadata', 'done', 'made')], { UploadRunning: ['AITHER'] });
    const pending: PendingCalls = { images: { note: 'Uploading…', endedAt: null } };
    const up = viewBoard(a, OPENED, pending, null, true);
    expect([up.upload.state, up.images.state]).toEqual(['running', 'running']);
    const down = viewBoard(a, OPENED, pending, null, false);
    expect(down.upload).toEqual({ state: 'failed', note: 'pomex is not running: start it again' });
    expect(down.images).toEqual({ state: 'failed', note: 'pomex is not running: start it again' });
    expect(down.metadata).toEqual({ state: 'done', note: 'made' });
  });

  it('keeps Open as the page left it, and draws nothing the answer does not name', () => {
    const b = viewBoard(answer([step('metadata', 'done', 'made'), { ...step('dryrun', 'done'), Step: 'open' as ProgramStepId }, { ...step('dryrun', 'done'), Step: 'nonsense' as ProgramStepId }]), OPENED);
    expect(b.open).toEqual(OPENED);
    expect(b.dryrun).toEqual({ state: 'idle', note: '' });
    expect(b.upload).toEqual({ state: 'idle', note: '' });
    expect(viewBoard(null, OPENED).metadata).toEqual({ state: 'idle', note: '' });
  });

  it('leads Next to the first step the answer does not call done, a stale one included', () => {
    const a = answer([step('metadata', 'done'), step('screenshots', 'done'), step('images', 'stale', 'The ids changed'), step('description', 'done'), step('dupes', 'done'), step('dryrun', 'done'), step('upload', 'idle')]);
    const steps = shownSteps(a, '');
    expect(nextButton(viewBoard(a, OPENED), steps, 'screenshots', '/r/film.mkv')).toEqual({ next: 'images', label: 'Next: Images →' });
  });

  it('shows the steps of the disc the answer names', () => {
    expect(shownSteps(answer([], { Disc: 'BDMV' }), '')).toContain('playlists');
    expect(shownSteps(answer([], { Disc: 'DVD' }), 'BDMV')).toContain('menus');
    expect(shownSteps(null, 'BDMV')).toContain('playlists');
    expect(answeredStep(answer([step('dupes', 'done', 'x')]), 'dupes')?.Note).toBe('x');
    expect(answeredStep(null, 'dupes')).toBeNull();
  });

  it('reads the duplicate check it stands on for the gate, null lists as empty', () => {
    expect(dupeOutcomeOf({ Searched: ['AITHER'], Failed: null, Hits: ['AITHER'], Skipped: [{ Tracker: 'AR', Reason: 'missing valid AR cookies' }] })).toEqual({
      searched: ['AITHER'],
      failed: [],
      hits: ['AITHER'],
      skipped: [{ tracker: 'AR', reason: 'missing valid AR cookies' }],
    });
    expect(dupeOutcomeOf(null)).toBeNull();
  });
});

describe('a call this page just started', () => {
  const idle = answer([step('description', 'idle'), step('dryrun', 'done', 'AITHER ready')]);

  it('reads running at once, over what the last answer said', () => {
    const pending: PendingCalls = { description: { note: 'Building the descriptions…', endedAt: null } };
    expect(viewBoard(idle, OPENED, pending).description).toEqual({ state: 'running', note: 'Building the descriptions…' });
    // The program's own words, once it says the step runs.
    const running = answer([step('description', 'running', 'Building for AITHER')]);
    expect(viewBoard(running, OPENED, pending).description).toEqual({ state: 'running', note: 'Building for AITHER' });
  });

  // [what the call is, the answer, the number the answer was asked as, whether the call still shows]
  const lifetimes: Array<[string, PendingCalls['description'], ReleaseSteps, number, boolean]> = [
    ['still running, the answer does not know of it yet', { note: 'x', endedAt: null }, idle, 5, true],
    ['the answer says it runs: the program shows it now', { note: 'x', endedAt: null }, answer([step('description', 'running')]), 5, false],
    ['ended, the answer was asked before it did', { note: 'x', endedAt: 5 }, idle, 5, true],
    ['ended, the answer was asked after it did', { note: 'x', endedAt: 5 }, answer([step('description', 'failed', 'no TMDB key')]), 6, false],
  ];
  it.each(lifetimes)('%s', (_name, call, a, asked, shows) => {
    const after = pendingAfterAnswer({ description: call }, a, asked);
    expect(after.description !== undefined).toBe(shows);
    expect(viewBoard(a, OPENED, after).description.state === 'running').toBe(shows || answeredStep(a, 'description')?.State === 'running');
  });

  it('keeps the same calls when a panel reports the same again, so a report on every render draws nothing new', () => {
    const p = pendingStarted({}, 'upload', 'Uploading…');
    expect(pendingStarted(p, 'upload', 'Uploading…')).toBe(p);
    expect(pendingStarted(p, 'upload', 'Hashing…').upload).toEqual({ note: 'Hashing…', endedAt: null });
    const ended = pendingEnded(p, 'upload', 4);
    expect(ended.upload).toEqual({ note: 'Uploading…', endedAt: 4 });
    expect(pendingEnded(ended, 'upload', 9)).toBe(ended);
    expect(pendingEnded(p, 'dryrun', 4)).toBe(p);
    // Started again after it ended: running anew.
    expect(pendingStarted(ended, 'upload', 'Uploading…').upload?.endedAt).toBeNull();
  });

  it('leaves the calls alone when nothing of them changes', () => {
    const p: PendingCalls = { dryrun: { note: 'x', endedAt: null } };
    expect(pendingAfterAnswer(p, idle, 3)).toBe(p);
  });

  it('names the upload of another tab this one waits for while the program says it runs', () => {
    const a = answer([step('upload', 'running', 'tracker upload: Uploading')], { UploadRunning: ['AITHER'] });
    expect(viewBoard(a, OPENED, {}, ['AITHER']).upload.note).toBe('Waiting for the upload to AITHER, already running (tracker upload: Uploading)');
    const ended = answer([step('upload', 'done', 'Uploaded to AITHER')]);
    expect(viewBoard(ended, OPENED, {}, ['AITHER']).upload).toEqual({ state: 'done', note: 'Uploaded to AITHER' });
  });
});

describe('the descriptions built again', () => {
  const stale = (Changed: string, MadeAt: string) => answer([step('description', 'stale', 'to run again', { Changed, MadeAt })]);
  const cases: Array<[string, ReleaseSteps | null, string, boolean]> = [
    ['a tracker they never covered', stale('trackers', '2026-01-01T10:00:00Z'), 'AITHER,LDU', true],
    ['a new preview with other ids', stale('ids', '2026-01-01T10:00:00Z'), 'AITHER', true],
    ['they stand', answer([step('description', 'done', '2 groups')]), 'AITHER', false],
    // A failed build, or a metadata preview that failed, is no reason to build again on its own.
    ['the last build failed', answer([step('description', 'failed', 'no TMDB key')]), 'AITHER', false],
    ['never built', answer([step('description', 'idle')]), 'AITHER', false],
    ['no answer yet', null, 'AITHER', false],
  ];
  it.each(cases)('%s', (_name, a, trackers, rebuild) => {
    expect(descriptionRebuildKey(a, trackers) !== '').toBe(rebuild);
  });

  it('keys one change once, a build that leaves it standing included, and a new change anew', () => {
    const a = stale('trackers', '2026-01-01T10:00:00Z');
    expect(descriptionRebuildKey(a, 'AITHER')).toBe(descriptionRebuildKey({ ...a, Revision: 9 }, 'AITHER'));
    // Built again while the metadata is still to be made: the same change, no second build.
    expect(descriptionRebuildKey(stale('metadata', 't1'), 'AITHER')).toBe(descriptionRebuildKey(stale('metadata', 't2'), 'AITHER'));
    expect(descriptionRebuildKey(a, 'AITHER')).not.toBe(descriptionRebuildKey(stale('ids', '2026-01-01T11:00:00Z'), 'AITHER'));
    expect(descriptionRebuildKey(a, 'AITHER')).not.toBe(descriptionRebuildKey(a, 'AITHER,LDU'));
  });
});

describe('what the page follows of the answer', () => {
  it.each([
    [{ SourcePath: '/r/film.mkv', Revision: 3 }, true],
    [{ SourcePath: '', Revision: 3 }, true],
    [{ SourcePath: '/r/other.mkv', Revision: 3 }, false],
    [null, false],
    ['text', false],
  ])('an event %j speaks of the open release: %s', (payload, want) => {
    expect(eventConcerns(payload, '/r/film.mkv')).toBe(want);
    expect(eventConcerns(payload, '')).toBe(false);
  });

  it('reads the stored record again when a result was made or went, not for every revision', () => {
    const a = answer([step('screenshots', 'done', '4', { MadeAt: 't1' })]);
    expect(storedSignature({ ...a, Revision: 8 })).toBe(storedSignature(a));
    expect(storedSignature(answer([step('screenshots', 'stale', '4', { MadeAt: 't1' })]))).not.toBe(storedSignature(a));
    expect(storedSignature({ ...a, UploadRunning: ['AITHER'] })).not.toBe(storedSignature(a));
    expect(storedSignature(null)).toBe('');
  });
});

function memoryStore(): JobStore {
  const m = new Map<string, string>();
  return { getItem: (k) => m.get(k) ?? null, setItem: (k, v) => void m.set(k, v), removeItem: (k) => void m.delete(k) };
}

describe('a cleared duplicate check', () => {
  it('is not found again once the page forgot it: a reload brings back no check', async () => {
    const store = memoryStore();
    rememberJob('dupes', '/r', ['AITHER'], 'job-1', store);
    rememberJob('dupes', '/r', ['AITHER', 'LDU'], 'job-2', store);
    rememberJob('dupes', '/other', ['AITHER'], 'job-3', store);
    const read = async (id: string) => ({ result: { jobID: id, sourcePath: '/r', status: 'completed', trackers: [], completedCount: 0, totalCount: 0, error: '', startedAt: '', finishedAt: '' } });
    expect((await findFinishedDupeChecks('/r', read, store)).map((c) => c.jobID).sort()).toEqual(['job-1', 'job-2']);
    forgetReleaseJobs('dupes', '/r', store);
    expect(await findFinishedDupeChecks('/r', read, store)).toEqual([]);
    // Another release keeps its own.
    expect(rememberedJobs('dupes', '/other', store).map((j) => j.id)).toEqual(['job-3']);
  });
});
