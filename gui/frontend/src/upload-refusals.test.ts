import { describe, expect, it } from 'vitest';
import { freshBoard, updateStep } from './steps';
import type { TrackerDryRunEntry } from './types';
import { dryRunFindings, refusalOf, standingRefusals } from './upload-refusals';

function entry(over: Partial<TrackerDryRunEntry>): TrackerDryRunEntry {
  return {
    Tracker: 'AITHER', Status: 'ready', Message: '', Banned: false, BannedReason: '', BannedCheckError: '', ReleaseName: '', UploadReleaseName: '',
    ReleaseNameChanged: false, ReleaseNameChangeReason: '', DescriptionGroup: '', Description: '', Endpoint: '', Payload: null, Files: null, DebugSections: null,
    Questionnaire: null, ImageHost: { Status: '', SelectedHost: '', AllowedHosts: null, Warnings: null, Reuploaded: false, Message: '' },
    ...over,
  };
}

describe('what the dry run found would refuse an upload', () => {
  const tooFew = 'AITHER would get 0 uploaded screenshots in its description; min_successful_image_uploads requires 3.';

  it.each([
    ['too few screenshots', entry({ Status: 'blocked', Message: tooFew, ImageHost: { ...entry({}).ImageHost, Status: 'blocked', Message: tooFew } }), {
      why: 'its description would carry 0 uploaded screenshots, and the settings ask for at least 3',
      mend: 'choose screenshots in the Screenshots step and upload them in the Images step',
    }],
    ['an image host it refuses', entry({ ImageHost: { ...entry({}).ImageHost, Status: 'blocked', Message: 'AITHER could not find an allowed screenshot host to upload to (none).' } }), {
      why: 'the screenshots could not be put on an image host it allows',
      mend: 'choose another image host in the Images step',
    }],
    ['a banned group', entry({ Banned: true }), { why: 'AITHER bans the group that made this release', mend: '' }],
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
});
