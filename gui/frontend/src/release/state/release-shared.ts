// What the release screen hands each of its step panels: the release, the step board, and the
// answers and findings one panel passes to a later one.
import type { ShellMode } from '../../bridge/bridge';
import type { DupeCheckSnapshot } from '../../bridge/jobs';
import type { ImageHostPolicy, MetadataPreview, QuestionnaireAnswers, ReleaseSteps } from '../../bridge/types';
import type { ReleaseRef, SettingsHints } from './release';
import type { StoredRelease, StoredUpload } from './release-state';
import type { StepBoard, StepId, StepState } from './steps';
import type { DupeCheckOutcome } from './upload-gate';
import type { DryRunFindings } from './upload-refusals';

/** Shared by every panel of one release: answers typed in the dry run travel to the upload. */
export interface ReleaseShared {
  release: ReleaseRef;
  hints: SettingsHints;
  policy: ImageHostPolicy | null;
  ignoreDupesFor: string[];
  answers: QuestionnaireAnswers;
  setAnswers: (a: QuestionnaireAnswers) => void;
  mode: ShellMode;
  /** Every step as the program answered it for the inputs chosen now (with this page's calls just started). */
  board: StepBoard;
  /** The program's answer the board draws; null before the first one. */
  steps: ReleaseSteps | null;
  /** The trackers the answer was asked for, as a set key. */
  stepsFor: string;
  /** Reads the program's answer again for these trackers, without drawing it (the upload's "without …" question). */
  stepsWith: (trackers: string[]) => Promise<ReleaseSteps | null>;
  /** A panel's call or job for a step: 'running' shows at once; any other state says it ended, and the program's answer says how. */
  report: (step: StepId, state: StepState, note?: string, covers?: readonly string[]) => void;
  /** The upload of another tab this one waits for (its step says so); null for none. */
  setWaitingFor: (trackers: string[] | null) => void;
  /** A step's result changed: the later panels close, and start afresh when opened again. */
  invalidateAfter: (step: StepId) => void;
  /** The last metadata preview of this release: later steps read its rule failures. */
  metadata: MetadataPreview | null;
  setMetadata: (m: MetadataPreview | null) => void;
  /** What the finished duplicate checks say of the chosen trackers; null before one ended. */
  dupeCheck: DupeCheckOutcome | null;
  /** The finished checks known of this release, newest first, whatever trackers each ran for. */
  dupeChecks: DupeCheckSnapshot[];
  /** A check ended: it stays valid for the trackers it searched. */
  addDupeCheck: (snap: DupeCheckSnapshot) => void;
  /** Takes trackers out of the selection (a tracker whose refusal would stop the whole upload). */
  leaveOut: (trackers: string[]) => void;
  /** What the last dry run found would refuse an upload; null before one ended. */
  dryRun: DryRunFindings | null;
  setDryRun: (d: DryRunFindings | null) => void;
  /** Trackers the history holds an upload of this release to. */
  uploadedBefore: string[];
  /** What the history stores of this release (null before it is read, or when nothing is). */
  stored: StoredRelease | null;
  /** Each tracker's last stored upload of this release. */
  lastUploads: StoredUpload[];
  /** Reads the stored history of the release again (after an upload). */
  refreshStored: () => void;
  /** Set while the program says the descriptions no longer fit what they were built from: a new key rebuilds them. */
  descriptionBasis: string;
  /** The step whose panel is shown. */
  shownStep: StepId;
  /** The saved edits the last description build says an upload will not send. */
  unusedEdits: string[];
  setUnusedEdits: (lines: string[]) => void;
}
