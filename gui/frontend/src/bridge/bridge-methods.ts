// The program's bound methods: the arguments each takes, in order, and what it answers. Every
// call goes through this map, so a wrong name or argument list fails the type check; a test run
// with the program's own tests (scripts/check-bridge-methods.mjs) compares the names and
// argument counts with the program's method table.
//
// A method that only reports success or failure answers null. Arguments the program reads past
// those the front end sends are taken as their zero values.

import type { DupeCheckSnapshot, StoredHandOverAnswer, UploadSnapshot } from './jobs';
import type {
  ApplicationInfo,
  BrowseResponse,
  DescriptionBuilderGroup,
  DescriptionBuilderPreview,
  DVDMenuCaptureSnapshot,
  ExternalIDOverrides,
  HistoryEntry,
  ExportAnswer,
  ImageHostPolicy,
  ImportResult,
  List,
  LogEntry,
  MetadataPreview,
  PlaylistListing,
  PlaylistSelection,
  PreparationPreview,
  QuestionnaireAnswers,
  Readiness,
  ReleaseNameOverrides,
  ReleaseSteps,
  ScreenshotImage,
  ScreenshotPlan,
  ScreenshotResult,
  ScreenshotSelection,
  SettingsApplied,
  TrackerAuthCapability,
  TrackerAuthLoginRequest,
  TrackerAuthStatus,
  TrackerDryRunPreview,
  UploadedImageLink,
  UploadImagesResult,
  WebAuthStatus,
} from './types';

/** The three arguments most release methods start with. */
type Release = [path: string, overrides: ExternalIDOverrides | null, nameOverrides: ReleaseNameOverrides | null];

/** A tracker run's arguments, dry or real. */
type TrackerRun = [
  ...release: Release,
  trackers: string[],
  ignoreDupesFor: string[],
  answers: QuestionnaireAnswers,
  groups: DescriptionBuilderGroup[] | null,
  debug: boolean,
  noSeed: boolean,
  runLogLevel: string,
];

type Method<A extends unknown[], R> = { args: A; result: R };

export interface BridgeMethods {
  // logs
  GetLogPath: Method<[], string>;
  GetRecentLogs: Method<[limit: number], List<LogEntry>>;
  StartLogStream: Method<[], string>;
  StopLogStream: Method<[id: string], null>;
  GetLogExclusions: Method<[], List<string>>;
  UpdateLogExclusions: Method<[patterns: string[]], null>;

  // duplicate checks as background jobs
  StartDupeCheck: Method<[...release: Release, trackers: string[]], string>;
  GetDupeCheckSnapshot: Method<[jobID: string], DupeCheckSnapshot>;
  CancelDupeCheck: Method<[jobID: string], null>;

  // settings
  GetConfig: Method<[], string>;
  GetDefaultConfig: Method<[], string>;
  /** Answers what the save applied, as the settings:applied event tells the other pages. */
  SaveConfig: Method<[payload: string], SettingsApplied>;
  ExportConfig: Method<[], string>;
  ImportConfig: Method<[], ImportResult>;
  /** Imports a file chosen in the page (or agreed to after ImportConfig asked). */
  ImportConfigFile: Method<[path: string, confirmed: boolean], ImportResult>;
  /** Exports into a folder chosen in the page; an existing file only with replace. */
  ExportConfigTo: Method<[folder: string, name: string, replace: boolean], ExportAnswer>;
  ListKnownTrackers: Method<[], List<string>>;
  /** Whether releases can be worked on: why the core is off, and how many torrent clients there are. */
  GetReadiness: Method<[], Readiness>;
  /** The settings fields the program stores sealed, as key paths ("TorrentClients.*.QbitUser"). */
  ListSealedSettingFields: Method<[], List<string>>;
  CheckTorrentClientLogins: Method<[], List<{client: string; ok: boolean; message: string}>>;
  GetImageHostPolicyMetadata: Method<[], ImageHostPolicy>;

  // local login
  GetWebAuthStatus: Method<[], WebAuthStatus>;
  CreateWebAuth: Method<[username: string, password: string], WebAuthStatus>;

  // dialogs and the shell
  BrowseFile: Method<[], string>;
  BrowseFiles: Method<[], List<string>>;
  BrowseImageFiles: Method<[], List<string>>;
  BrowseFolder: Method<[], string>;
  BrowsePath: Method<[], string>;
  BrowseDirectory: Method<[path: string, mode: string], BrowseResponse>;
  OpenExternalURL: Method<[url: string], null>;
  DetectDiscType: Method<[path: string], string>;
  /** A typed or pasted path (quoted, shell-escaped or a file:// URL) as the path it names. */
  ResolveReleasePath: Method<[text: string], string>;
  GetApplicationInfo: Method<[], ApplicationInfo>;

  // metadata previews
  FetchMetadata: Method<MetadataLookup, MetadataPreview>;
  ResetMetadata: Method<MetadataLookup, MetadataPreview>;
  SelectBlurayCandidate: Method<[path: string, releaseID: string], MetadataPreview>;
  /** The preview this run made of a release, with the id overrides it was made with; null when none. */
  GetCachedMetadataPreview: Method<[path: string], { Preview: MetadataPreview; ExternalIDOverrides: ExternalIDOverrides | null } | null>;

  // the state of every step of a release, as the program holds it for these trackers
  GetReleaseSteps: Method<[...release: Release, trackers: string[]], ReleaseSteps>;

  // history
  ListHistory: Method<[], List<HistoryEntry>>;
  GetHistoryOverview: Method<[path: string], unknown>;
  DeleteHistoryRelease: Method<[path: string], null>;

  // descriptions, dry runs and playlists
  CheckDupes: Method<[...release: Release, trackers: string[]], unknown>;
  FetchPreparation: Method<[...release: Release, trackers: string[], ignoreDupesFor: string[]], PreparationPreview>;
  FetchTrackerDryRun: Method<TrackerRun, TrackerDryRunPreview>;
  CancelMetadata: Method<[path: string], null>;
  CancelTrackerDryRun: Method<[path: string], null>;
  FetchDescriptionBuilder: Method<[...release: Release, trackers: string[], ignoreDupesFor: string[]], DescriptionBuilderPreview>;
  // The cards the last build made for these inputs, built by nothing and run as no step.
  ReadDescriptionBuilder: Method<[...release: Release, trackers: string[], ignoreDupesFor: string[]], DescriptionBuilderPreview>;
  RenderDescription: Method<[raw: string], string>;
  SaveDescriptionOverride: Method<
    [
      path: string,
      groupKey: string,
      raw: string,
      trackers: string[],
      overrides: ExternalIDOverrides | null,
      nameOverrides: ReleaseNameOverrides | null,
    ],
    DescriptionBuilderGroup
  >;
  DiscoverPlaylists: Method<[path: string], PlaylistListing>;
  SavePlaylistSelection: Method<[path: string, playlists: string[], useAll: boolean], null>;
  LoadPlaylistSelection: Method<[path: string], PlaylistSelection>;

  // screenshots and image hosts
  FetchScreenshotPlan: Method<Release, ScreenshotPlan>;
  GenerateScreenshots: Method<[...release: Release, selections: ScreenshotSelection[], purpose: string], ScreenshotResult>;
  ListUploadCandidates: Method<Release, List<ScreenshotImage>>;
  ListUploadedImages: Method<Release, List<UploadedImageLink>>;
  UploadImages: Method<[...release: Release, trackers: string[], host: string, images: ScreenshotImage[]], UploadImagesResult>;
  DeleteUploadedImage: Method<[path: string, imagePath: string, host: string], null>;
  PreviewScreenshotFrame: Method<[...release: Release, seconds: number], string>;
  DeleteScreenshot: Method<[...release: Release, imagePath: string], null>;
  DeleteTrackerImageURL: Method<[...release: Release, url: string], null>;
  SaveFinalScreenshotSelections: Method<[...release: Release, images: ScreenshotImage[]], null>;
  ImportMenuImages: Method<[...release: Release, paths: string[]], null>;
  ReadScreenshotImage: Method<[path: string], string>;

  // uploads and DVD menu captures as background jobs
  // The chosen trackers this upload leaves out, each with why: kept as rows and stored, never sent.
  StartTrackerUpload: Method<[...run: TrackerRun, leftOut?: Record<string, string>], string>;
  GetTrackerUploadSnapshot: Method<[jobID: string], UploadSnapshot>;
  CancelTrackerUpload: Method<[jobID: string], null>;
  RetryFailedTrackerUpload: Method<[jobID: string], string>;
  HandTrackerUploadToClient: Method<[jobID: string, tracker: string], UploadSnapshot>;
  // A stored upload's torrent, by its record (after a restart too); never uploads.
  HandStoredUploadToClient: Method<[recordID: number], StoredHandOverAnswer>;
  StartDVDMenuCapture: Method<Release, string>;
  GetDVDMenuCaptureSnapshot: Method<[jobID: string], DVDMenuCaptureSnapshot>;
  CancelDVDMenuCapture: Method<[jobID: string], null>;
  ListDVDMenuScreenshots: Method<Release, List<ScreenshotImage>>;
  DeleteDVDMenuScreenshot: Method<[...release: Release, imagePath: string], null>;

  // tracker accounts
  ListTrackerAuthCapabilities: Method<[], List<TrackerAuthCapability>>;
  GetTrackerAuthStatus: Method<[trackerID: string], TrackerAuthStatus>;
  ImportTrackerAuthCookies: Method<[trackerID: string], TrackerAuthStatus>;
  ImportTrackerAuthCookieContent: Method<[trackerID: string, fileName: string, content: string], TrackerAuthStatus>;
  TestTrackerAuth: Method<[trackerID: string], TrackerAuthStatus>;
  LoginTrackerAuth: Method<[trackerID: string, request: TrackerAuthLoginRequest], TrackerAuthStatus>;
  SubmitTrackerAuth2FA: Method<[challengeID: string, code: string], TrackerAuthStatus>;
  DeleteTrackerAuth: Method<[trackerID: string], TrackerAuthStatus>;
  GetTrackerIcon: Method<[tracker: string, iconURL: string], string>;
}

/** Sent whenever anything GetReleaseSteps reads changes: { SourcePath, Revision }, "" for every release. */
export const RELEASE_STEPS_EVENT = 'release:steps';

type MetadataLookup = [
  path: string,
  sourceLookupURL: string,
  overrides: ExternalIDOverrides | null,
  nameOverrides: ReleaseNameOverrides | null,
  trackers: string[],
];

export type MethodName = keyof BridgeMethods;
export type MethodArgs<M extends MethodName> = BridgeMethods[M]['args'];
export type MethodResult<M extends MethodName> = BridgeMethods[M]['result'];

/** The methods whose answer is an R. */
export type MethodsAnswering<R> = { [M in MethodName]: MethodResult<M> extends R ? M : never }[MethodName];
