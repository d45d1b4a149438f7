import { describe, expect, it } from 'vitest';
import { freshBoard, updateStep } from './steps';
import type { ReleaseSteps, TrackerDryRunEntry } from '../../bridge/types';
import { dryRunStatusText } from '../../words/plain';
import { banningTrackers, programRefusals, dryRunFindings, dryRunHeading, dryRunStep, refusalOf, standingRefusals, stopsAllText, withoutStopping } from './upload-refusals';

function entry(over: Partial<TrackerDryRunEntry>): TrackerDryRunEntry {
  return {
    Tracker: 'AITHER', Status: 'ready', Message: '', Banned: false, BannedReason: '', BannedCheckError: '', ReleaseName: '', UploadReleaseName: '',
    ReleaseNameChanged: false, ReleaseNameChangeReason: '', DescriptionGroup: '', Description: '', Endpoint: '', Payload: null, Files: null, DebugSections: null,
    Questionnaire: null, ImageHost: { Status: '', SelectedHost: '', AllowedHosts: null, Warnings: null, Reuploaded: false, Message: '' },
    ...over,
  };
}

describe('what the dry run found would refuse an upload', () => {
  const tooFew = 'AITHER would get 0 uploaded screenshots in its description; the setting “Uploaded screenshots required” asks for 3.';

  it.each([
    ['too few screenshots', entry({ Status: 'blocked', Message: tooFew, ImageHost: { ...entry({}).ImageHost, Status: 'blocked', Message: tooFew } }), {
      why: 'its description would carry 0 uploaded screenshots, and the settings ask for at least 3',
      mend: 'choose screenshots in the Screenshots step and upload them in the Images step',
    }],
    ['an image host it refuses', entry({ ImageHost: { ...entry({}).ImageHost, Status: 'blocked', Message: 'AITHER could not find an allowed screenshot host to upload to (none).' } }), {
      why: 'the screenshots could not be put on an image host it allows',
      mend: 'choose another image host in the Images step',
    }],
    // A ban stops the upload to every tracker chosen, not to AITHER alone.
    ['a banned group', entry({ Banned: true }), { why: 'AITHER bans the group that made this release', mend: '', stopsAll: true }],
  ])('says in words why: %s', (_name, e, want) => {
    const r = refusalOf(e);
    expect(r).toEqual({ tracker: 'AITHER', ...want });
    // No raw setting key reaches the words.
    expect(JSON.stringify(r)).not.toMatch(/min_successful_image_uploads/);
  });

  it('finds nothing for a ready tracker', () => expect(refusalOf(entry({}))).toBeNull());

  it('stands only while the steps the dry run was built over stand', () => {
    const board = updateStep(updateStep(freshBoard(), 'metadata', 'done'), 'screenshots', 'idle');
    const found = dryRunFindings([entry({ Status: 'blocked', Message: tooFew }), entry({ Tracker: 'LST' })], board);
    expect(standingRefusals(found, board).map((r) => r.tracker)).toEqual(['AITHER']);
    // The dry run's and the duplicate search's own steps change nothing.
    expect(standingRefusals(found, updateStep(updateStep(board, 'dryrun', 'done', 'Ready: LST'), 'dupes', 'done'))).toHaveLength(1);
    expect(standingRefusals(found, updateStep(board, 'screenshots', 'done', '3 chosen'))).toEqual([]);
    expect(standingRefusals(null, board)).toEqual([]);
  });

  // AITHER bans the group of a release chosen for AITHER and LDU: the first banned tracker stops
  // the whole upload, so neither heading may read ready.
  it.each([
    ['the banning tracker, its payload ready', entry({ Banned: true }), ['AITHER'], { text: 'Not ready: it bans the group that made this release', ready: false }],
    ['a ready tracker beside it', entry({ Tracker: 'LDU' }), ['AITHER'], { text: 'Not uploaded as chosen: AITHER stops the whole upload', ready: false }],
    ['a ready tracker beside two', entry({ Tracker: 'LDU' }), ['AITHER', 'BLU'], { text: 'Not uploaded as chosen: AITHER and BLU stop the whole upload', ready: false }],
    ['a ready tracker with no ban chosen', entry({ Tracker: 'LDU' }), [], { text: 'Ready to upload', ready: true }],
    ['images refused, status ready', entry({ ImageHost: { ...entry({}).ImageHost, Status: 'blocked' } }), [], { text: 'Not ready: the description’s images are refused', ready: false }],
    ['a status of its own', entry({ Status: 'not_supported' }), ['LDU'], { text: 'Not supported for this release', ready: false }],
  ])('heads a dry-run entry by what would happen to it: %s', (_name, e, stopping, want) => {
    expect(dryRunHeading(e, stopping, dryRunStatusText)).toEqual(want);
  });

  it('names the chosen trackers that ban the group, and the rest the upload goes to without them', () => {
    const entries = [entry({ Banned: true }), entry({ Tracker: 'ldu' }), entry({ Tracker: 'BLU', Banned: true })];
    expect(banningTrackers(entries, ['aither', 'LDU', 'BLU'])).toEqual(['AITHER', 'BLU']);
    // A tracker taken out of the selection stops nothing any more.
    expect(banningTrackers(entries, ['LDU', 'BLU'])).toEqual(['BLU']);
    expect(banningTrackers(null, ['LDU'])).toEqual([]);
    expect(withoutStopping(['aither', 'LDU', 'blu'], ['AITHER', 'BLU'])).toEqual(['LDU']);
    expect(stopsAllText(['AITHER'], ['LDU'])).toBe(
      'AITHER bans the group that made this release, and a banned group stops the upload to every tracker chosen: LDU would get nothing either. Without AITHER the upload goes to LDU.',
    );
    expect(stopsAllText(['AITHER', 'BLU'], ['LDU', 'LST'])).toMatch(/^AITHER and BLU ban the group .*: LDU and LST would get nothing either\. Without AITHER and BLU the upload goes to LDU and LST\.$/);
  });

  // The step reads what the last dry run's entries say of the trackers chosen now: AITHER left
  // out after it was found to ban the group, the step is LDU's.
  it.each([
    ['a ban beside a ready tracker', ['AITHER', 'LDU'], { state: 'failed', note: 'AITHER bans the release group, so nothing would be uploaded as chosen; without it, ready: LDU' }],
    ['the banning tracker left out', ['LDU'], { state: 'done', note: 'Ready: LDU' }],
    ['the banning tracker alone', ['aither'], { state: 'failed', note: 'No tracker is ready: AITHER' }],
    ['a tracker not ready beside a ready one', ['LDU', 'BLU'], { state: 'done', note: 'Ready: LDU · not ready: BLU' }],
    ['a tracker the dry run did not build for', ['LDU', 'LST'], { state: 'idle', note: 'Not run for LST' }],
    ['no tracker chosen', [], { state: 'idle', note: '' }],
  ])('gives the dry-run step for the trackers chosen: %s', (_name, chosen, want) => {
    const entries = [entry({ Banned: true }), entry({ Tracker: 'LDU' }), entry({ Tracker: 'BLU', Status: 'not_supported' })];
    expect(dryRunStep(entries, chosen)).toEqual(want);
  });

  it('fails a dry run that answered for no tracker', () => {
    expect(dryRunStep([], ['LDU'])).toEqual({ state: 'failed', note: 'No tracker answered' });
    expect(dryRunStep(null, ['LDU'])).toEqual({ state: 'failed', note: 'No tracker answered' });
  });
});

describe('the refusals the program keeps of the dry run', () => {
  const outcome = (Tracker: string, Usable: boolean, Why = '', Mend = '', Banned = false) => ({ Tracker, Usable, Why, Mend, Banned });
  const answer = (State: string, Outcomes: ReturnType<typeof outcome>[] | null | undefined) =>
    ({
      SourcePath: '/r/film.mkv', Disc: '', Revision: 3, Blocked: null, Dupes: null, UploadRunning: null,
      Steps: [{ Step: 'dryrun', State, Note: '', Changed: '', Covers: null, MadeAt: '', ...(Outcomes === undefined ? {} : { Outcomes }) }],
    }) as ReleaseSteps;

  it('turns each refused tracker into the gate\'s words, with where it is mended', () => {
    const got = programRefusals(
      answer('blocked', [
        outcome('AITHER', false, 'AITHER would get 0 uploaded screenshots in its description; min_successful_image_uploads requires 3.', 'images'),
        outcome('ldu', false, 'The search on LDU failed', 'dupes'),
        outcome('BLU', false, 'BLU bans the release group', '', true),
        outcome('FRIKI', true),
        outcome('', false, 'A playlist the report leaves out', 'playlists'),
      ]),
    );
    expect(got).toEqual([
      { tracker: 'AITHER', why: 'its description would carry 0 uploaded screenshots, and the settings ask for at least 3', mend: 'choose screenshots in the Screenshots step and upload them in the Images step' },
      { tracker: 'LDU', why: 'the search on LDU failed', mend: 'search for duplicates again in the Duplicates step' },
      { tracker: 'BLU', why: 'BLU bans the release group', mend: '', stopsAll: true },
    ]);
  });

  it.each([
    ['a program that keeps no outcomes: the page\'s own findings stand in', answer('done', undefined), null],
    ['a dry run to be run again: the page\'s own findings stand in', answer('stale', []), null],
    ['a dry run usable for every tracker refuses none', answer('done', [outcome('AITHER', true)]), []],
    ['no dry run at all', { ...answer('done', []), Steps: [] } as ReleaseSteps, null],
  ] as const)('%s', (_name, a, want) => {
    expect(programRefusals(a)).toEqual(want);
  });
});
