import { describe, expect, it } from 'vitest';
import { forgetReleaseJobs, rememberedJobs, rememberJob, type JobStore } from './jobs';
import { findFinishedDupeChecks } from './release-jobs';
import type { StoredRelease } from './release-state';
import { blockedTrackers, IDS_CHANGED_MEDIA, idsKey, standingBoard, type ReleaseFacts } from './step-truth';
import { freshBoard, nextStep, updateStep, visibleSteps, type StepBoard, type StepId, type StepState } from './steps';
import { uploadGate } from './upload-gate';

const IDS = idsKey({ TMDBID: 603, IMDBID: 133093 });
const OTHER_IDS = idsKey({ TMDBID: 604 });
const STEPS = visibleSteps('');
const HOLDS: StoredRelease = { FinalSelections: [{ ImagePath: '/s/1.png', Source: 'final' }], UploadedImages: [{}] };
const EMPTY: StoredRelease = { FinalSelections: [], UploadedImages: [] };

/** The board after a whole road: every step up to the dry run done at event 1..n with these ids and AITHER. */
function roadBoard(): StepBoard {
  let b = freshBoard();
  for (const id of ['open', 'metadata', 'screenshots', 'images', 'description', 'dupes', 'dryrun'] as StepId[]) b = updateStep(b, id, 'done', `${id} made`);
  return b;
}

function facts(over: Partial<ReleaseFacts> = {}): ReleaseFacts {
  const made: ReleaseFacts['made'] = {};
  ['metadata', 'screenshots', 'images', 'description', 'dupes', 'dryrun'].forEach((id, i) => {
    made[id as StepId] = { gen: i + 2, ids: IDS, trackers: 'AITHER' };
  });
  return { ids: IDS, trackers: 'AITHER', preview: { ids: IDS }, lastPreview: { gen: 2, idsChanged: false }, made, stored: HOLDS, storedGen: 3, blocked: [], ...over };
}

describe('what each step reads', () => {
  const cases: Array<{ name: string; facts: Partial<ReleaseFacts>; want: Partial<Record<StepId, [StepState, string | RegExp]>> }> = [
    { name: 'nothing changed: every outcome stands', facts: {}, want: { metadata: ['done', 'metadata made'], screenshots: ['done', 'screenshots made'], images: ['done', 'images made'], description: ['done', 'description made'], dupes: ['done', 'dupes made'], dryrun: ['done', 'dryrun made'] } },
    {
      name: 'a preview with other ids after the images: the media steps say what went, the later steps are to run again',
      facts: { ids: OTHER_IDS, preview: { ids: OTHER_IDS }, lastPreview: { gen: 20, idsChanged: true }, storedGen: 21, stored: EMPTY },
      want: { metadata: ['done', 'metadata made'], screenshots: ['stale', IDS_CHANGED_MEDIA], images: ['stale', IDS_CHANGED_MEDIA], description: ['stale', /^The ids changed: run this step again/], dupes: ['stale', 'The ids changed: the check searched for the old title; check again'], dryrun: ['stale', /^The ids changed/] },
    },
    {
      name: 'screenshots taken again after the id change stand again',
      facts: { ids: OTHER_IDS, preview: { ids: OTHER_IDS }, lastPreview: { gen: 20, idsChanged: true }, made: { screenshots: { gen: 22, ids: OTHER_IDS, trackers: 'AITHER' } }, stored: HOLDS, storedGen: 23 },
      want: { screenshots: ['done', 'screenshots made'], images: ['stale', IDS_CHANGED_MEDIA] },
    },
    {
      name: 'the stored record read after the step no longer holds its outcome (a reset, a restart after a purge)',
      facts: { stored: EMPTY, storedGen: 30 },
      want: { screenshots: ['stale', /final choice is gone/], images: ['stale', /image links are gone/], description: ['done', 'description made'] },
    },
    { name: 'a stored record read before the capture says nothing of it', facts: { stored: EMPTY, storedGen: 1 }, want: { screenshots: ['done', 'screenshots made'], images: ['done', 'images made'] } },
    {
      name: 'ids typed since the preview: the metadata and what was made with the old ids are to run again',
      facts: { ids: OTHER_IDS },
      want: { metadata: ['stale', 'The ids changed: preview the metadata again'], screenshots: ['done', 'screenshots made'], description: ['stale', 'The ids changed: run this step again'], dupes: ['stale', 'The ids changed: run this step again'] },
    },
    {
      name: 'no preview held by this run of the program (a restart): what was made over none is not what the dry run will use',
      facts: { preview: null },
      want: { metadata: ['stale', /holds no preview/], screenshots: ['done', 'screenshots made'], description: ['stale', /^This run of the program holds no preview of the release: preview the metadata, then run this step again$/], dryrun: ['stale', /holds no preview/], dupes: ['done', 'dupes made'] },
    },
    {
      name: 'other trackers: the description cards and the dry run were for the old ones; a duplicate check says what it searched elsewhere',
      facts: { trackers: 'AITHER,LDU' },
      want: { description: ['stale', 'The trackers changed: the descriptions were built for AITHER; build them again'], dryrun: ['stale', 'The trackers changed: the dry run was for AITHER; run it again'], dupes: ['done', 'dupes made'], metadata: ['done', 'metadata made'] },
    },
    {
      name: 'a tracker left out: what was built and run for both still stands for the other',
      facts: { trackers: 'LDU', made: { description: { gen: 6, ids: IDS, trackers: 'AITHER,LDU' }, dryrun: { gen: 8, ids: IDS, trackers: 'LDU', covers: 'AITHER,LDU' } } },
      want: { description: ['done', 'description made'], dryrun: ['done', 'dryrun made'] },
    },
    {
      name: 'a tracker chosen since that the dry run never covered: to run again, naming what it covered',
      facts: { trackers: 'AITHER,BLU,LDU', made: { dryrun: { gen: 8, ids: IDS, trackers: 'LDU', covers: 'AITHER,LDU' } } },
      want: { dryrun: ['stale', 'The trackers changed: the dry run was for AITHER, LDU; run it again'] },
    },
    { name: 'rules that block every chosen tracker (a season pack AITHER refuses): the metadata step says so in its state', facts: { blocked: ['AITHER'] }, want: { metadata: ['blocked', 'Tracker rules block AITHER · metadata made'] } },
    { name: 'rules that block one of two: the preview still serves the other', facts: { blocked: ['AITHER'], trackers: 'AITHER,LDU' }, want: { metadata: ['done', 'metadata made'] } },
    { name: 'a block under ids that changed is no block of these ids', facts: { blocked: ['AITHER'], ids: OTHER_IDS }, want: { metadata: ['stale', 'The ids changed: preview the metadata again'] } },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const b = standingBoard(roadBoard(), STEPS, facts(c.facts));
      for (const [id, [state, note]] of Object.entries(c.want)) {
        expect([id, b[id as StepId].state]).toEqual([id, state]);
        if (typeof note === 'string') expect(b[id as StepId].note).toBe(note);
        else expect(b[id as StepId].note).toMatch(note);
      }
    });
  }

  it('leaves a running or idle step as it is, and a step filled from the stored record goes with the first id change', () => {
    let b = updateStep(freshBoard(), 'open', 'done');
    b = updateStep(updateStep(b, 'dupes', 'running', 'Checking…'), 'screenshots', 'done', '2 in the final choice (stored)');
    const out = standingBoard(b, STEPS, facts({ made: {}, lastPreview: { gen: 5, idsChanged: true } }));
    expect(out.dupes).toEqual({ state: 'running', note: 'Checking…' });
    expect(out.description).toEqual({ state: 'idle', note: '' });
    expect(out.screenshots.state).toBe('stale');
  });

  it('a reopened release that was uploaded reads the steps it holds nothing of as to run again, not as never started', () => {
    let b = updateStep(updateStep(freshBoard(), 'open', 'done'), 'upload', 'done', 'Last upload: AITHER uploaded');
    b = updateStep(b, 'metadata', 'idle', 'Previewed earlier; preview again to go on with this release');
    const out = standingBoard(b, STEPS, facts({ made: {}, preview: null, lastPreview: null }));
    expect(out.description.state).toBe('stale');
    expect(out.dryrun.state).toBe('stale');
    expect(out.description.note).toMatch(/upload below was made before/);
    expect(out.metadata.state).toBe('idle');
    // Without an upload, a step not run is not started.
    const fresh = standingBoard(updateStep(freshBoard(), 'open', 'done'), STEPS, facts({ made: {}, preview: null, lastPreview: null }));
    expect(fresh.description).toEqual({ state: 'idle', note: '' });
  });

  it('a failure keeps its own words, whatever changed since', () => {
    const b = updateStep(updateStep(roadBoard(), 'metadata', 'failed', 'TMDB knows no film 604'), 'description', 'failed', 'The description for AITHER is empty');
    const out = standingBoard(b, STEPS, facts({ preview: null, trackers: 'LDU', lastPreview: { gen: 20, idsChanged: true } }));
    expect(out.metadata).toEqual({ state: 'failed', note: 'TMDB knows no film 604' });
    expect(out.description).toEqual({ state: 'failed', note: 'The description for AITHER is empty' });
    expect(out.images.state).toBe('stale');
  });

  it('the same board and facts give the same board, so renders stay put', () => {
    const b = roadBoard();
    expect(standingBoard(b, STEPS, facts())).toBe(b);
  });
});

describe('what the upload makes of the steps', () => {
  it('a stale preview stops the upload; a blocked one does not, and stale descriptions and unsent edits are said', () => {
    const stale = standingBoard(roadBoard(), STEPS, facts({ ids: OTHER_IDS }));
    expect(uploadGate(stale, ['AITHER'], null).blocked).toMatch(/^The ids changed: preview the metadata again/);
    const blocked = standingBoard(roadBoard(), STEPS, facts({ blocked: ['AITHER', 'LDU'], trackers: 'AITHER,LDU' }));
    expect(blocked.metadata.state).toBe('blocked');
    const gate = uploadGate(blocked, ['AITHER', 'LDU'], null, [], { unusedEdits: ['Your description saved for AITHER is not sent: AITHER, LDU get the built description unless you use it on the Description step.'] });
    expect(gate.blocked).toBeNull();
    expect(gate.warnings).toContain('Your description saved for AITHER is not sent: AITHER, LDU get the built description unless you use it on the Description step.');
    expect(gate.warnings).toContain('The trackers changed: the descriptions were built for AITHER; build them again: the upload sends the descriptions built for AITHER, LDU.');
    // A block is not a step to go back to.
    expect(nextStep(blocked, STEPS, 'open')).toBe('description');
  });
});

describe('keys and blocks', () => {
  it('the ids key ignores order and unset ids', () => {
    expect(idsKey({ IMDBID: 1, TMDBID: 2 })).toBe(idsKey({ TMDBID: 2, IMDBID: 1, MALID: 0 }));
    expect(idsKey(null)).toBe('');
    expect(idsKey({ TMDBID: null })).toBe('');
    expect(idsKey({ TMDBID: 2 })).not.toBe(idsKey({ TMDBID: 3 }));
  });

  it('names the chosen trackers a blocking rule turns away, not those only warned or not chosen', () => {
    const failures = { AITHER: [{ Rule: 'season', Reason: 'packs only', Severity: 'error' }], LDU: [{ Rule: 'x', Reason: 'note', Severity: 'warning' }], BLU: [{ Rule: 'y', Reason: 'no', Severity: 'error' }] };
    expect(blockedTrackers(failures, ['aither', 'LDU'])).toEqual(['AITHER']);
    expect(blockedTrackers(null, ['AITHER'])).toEqual([]);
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
