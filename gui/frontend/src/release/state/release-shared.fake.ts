// A release screen's shared state for tests of one panel: every step before the upload done,
// the duplicate check clear for the chosen trackers, and nothing stored.
import type { ReleaseShared } from './release-shared';
import { freshBoard } from './steps';
import type { DescriptionBuilderGroup } from '../../bridge/types';

/** One built description card of the trackers given, with no edit saved. */
export function fakeGroup(trackers: string[]): DescriptionBuilderGroup {
  return {
    GroupKey: 'unit3d',
    Trackers: trackers,
    Description: '[b]Film[/b]',
    DescriptionHTML: '<b>Film</b>',
    RawDescription: '[b]Film[/b]',
    RawDescriptionHTML: '<b>Film</b>',
    HasOverride: false,
    ImageHost: { Status: '', SelectedHost: '', AllowedHosts: [], Warnings: [], Reuploaded: false, Message: '' },
  };
}

export function fakeShared(path: string, trackers: string[]): ReleaseShared {
  const board = freshBoard();
  for (const s of ['open', 'metadata', 'screenshots', 'images', 'description', 'dupes', 'dryrun'] as const) board[s] = { state: 'done', note: '' };
  const none = () => undefined;
  return {
    release: { path, overrides: null, nameOverrides: null, trackers, disc: '' },
    hints: { defaultTrackers: [], knownTrackers: [], imageHosts: [], screens: 4, minUploadedScreenshots: 0 },
    policy: null,
    ignoreDupesFor: [],
    answers: {},
    setAnswers: none,
    mode: 'browser',
    board,
    steps: null,
    stepsFor: '',
    stepsWith: async () => null,
    report: none,
    setWaitingFor: none,
    invalidateAfter: none,
    metadata: null,
    setMetadata: none,
    dupeCheck: { searched: trackers, hits: [], failed: [], skipped: [] },
    dupeChecks: [],
    addDupeCheck: none,
    leaveOut: none,
    dryRun: null,
    setDryRun: none,
    uploadedBefore: [],
    stored: null,
    lastUploads: [],
    refreshStored: none,
    descriptionBasis: '',
    shownStep: 'open',
    unusedEdits: [],
    setUnusedEdits: none,
  };
}
