// The upload's confirmation built from the program's answers: asked once, and again only when
// the answer changed meanwhile and says something new.
import { describe, expect, it } from 'vitest';
import { answerGate } from './step-truth';
import type { StepState } from './steps';
import type { ProgramStepId, ReleaseSteps } from '../../bridge/types';
import { lostRace, lostRaceEnded, uploadQuestion, waitedUploadText, type UploadFacts } from './upload-gate';

const BAN = { tracker: 'AITHER', why: 'AITHER bans the group that made this release', mend: '', stopsAll: true };

function answer(states: Partial<Record<ProgramStepId, [StepState, string]>>, over: Partial<ReleaseSteps> = {}): ReleaseSteps {
  const all: Record<ProgramStepId, [StepState, string]> = {
    playlists: ['idle', ''],
    metadata: ['done', 'Film (2021)'],
    screenshots: ['done', '4 screenshots in the final choice'],
    menus: ['idle', ''],
    images: ['done', '4 links made'],
    description: ['done', '1 group'],
    dupes: ['done', 'No duplicates found'],
    dryrun: ['done', 'LDU ready'],
    upload: ['idle', ''],
    ...states,
  };
  return {
    SourcePath: '/r/film.mkv',
    Disc: '',
    Revision: 4,
    Steps: Object.entries(all).map(([Step, [State, Note]]) => ({ Step: Step as ProgramStepId, State, Note, Changed: '', Covers: [], MadeAt: '' })),
    Blocked: [],
    Dupes: { Searched: ['AITHER', 'LDU'], Failed: [], Hits: [], Skipped: [] },
    UploadRunning: [],
    ...over,
  };
}

const facts: UploadFacts = { refused: [BAN] };

/** The confirmation for AITHER and LDU, its "without" gate from the program's answer for LDU. */
function asked(forLdu: ReleaseSteps) {
  const both = answerGate(answer({}, { Revision: 3 }), ['AITHER', 'LDU'], [], facts);
  const q = uploadQuestion(['AITHER', 'LDU'], both, (rest) => answerGate(forLdu, rest, [], facts));
  return { q };
}

describe('the "without …" confirmation', () => {
  it('asks about the rest with what the program says of the rest, and its button says where it sends', () => {
    // Leaving AITHER out keeps the descriptions made for LDU: the program says so, nothing to warn of.
    const { q } = asked(answer({}));
    expect(q.send).toEqual(['LDU']);
    expect(q.yes).toBe('Upload to LDU without AITHER');
    expect(q.warnings).toEqual([]);
    // The question is worked out from the answer for LDU, not from that for both.
    // (No dry run stands for LDU: one that did would have shown what the upload builds.)
    const stale = asked(answer({ description: ['stale', 'The trackers changed since the descriptions were built'], dryrun: ['idle', ''] })).q;
    expect(stale.warnings).toEqual(['The trackers changed since the descriptions were built: the upload builds the descriptions for LDU again, from what is chosen now.']);
  });

  it('asks again with what is known of the rest now', () => {
    const after = answer({ dupes: ['failed', ''] }, { Revision: 9, Dupes: { Searched: [], Failed: ['LDU'], Hits: [], Skipped: [] } });
    const again = uploadQuestion(['LDU'], answerGate(after, ['LDU'], [], facts), () => answerGate(after, ['LDU'], [], facts));
    expect(again.leftOut).toEqual([]);
    expect(again.warnings).toContain('The duplicate search failed on LDU: it is not known whether the release is already there.');
  });
});

describe('a start lost to a running upload', () => {
  it.each([
    ['gui: an upload to AITHER is already running for this release', ['AITHER']],
    ['an upload to aither, LDU is already running for this release', ['AITHER', 'LDU']],
    ['the site answered 500', null],
    [undefined, null],
  ])('reads %j as lost to %j', (error, want) => {
    expect(lostRace(error)).toEqual(want);
  });

  it('ends when an answer newer than the refusal no longer names that upload', () => {
    const lost = { trackers: ['AITHER'], revision: 5 };
    const cases: Array<[Partial<ReleaseSteps>, boolean]> = [
      [{ Revision: 5, UploadRunning: [] }, false],
      [{ Revision: 6, UploadRunning: ['aither'] }, false],
      [{ Revision: 7, UploadRunning: ['LDU'] }, true],
      [{ Revision: 7, UploadRunning: null }, true],
    ];
    for (const [over, ended] of cases) expect(lostRaceEnded(lost, answer({}, over))).toBe(ended);
    expect(lostRaceEnded(lost, null)).toBe(false);
    expect(waitedUploadText(['AITHER'], false)).toBe('An upload of this release to AITHER was already running: this one waits for it to end.');
    expect(waitedUploadText(['AITHER'], true)).toBe('The upload to AITHER this one waited for has ended.');
  });
});
