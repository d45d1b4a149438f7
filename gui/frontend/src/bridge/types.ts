// Records the back end sends and takes. Most records use their field names as keys; lists that
// are empty arrive as null.

export type List<T> = T[] | null;

/** Optional ids; an absent member is not overridden. An IMDb id is its number without "tt". */
export interface ExternalIDOverrides {
  TMDBID?: number | null;
  IMDBID?: number | null;
  TVDBID?: number | null;
  TVmazeID?: number | null;
  MALID?: number | null;
}

export type ReleaseNameOverrides = Record<string, string | number | boolean | null>;

export interface RuleFailure {
  Rule: string;
  Reason: string;
  Severity: string;
}

export interface TrackerPreview {
  Tracker: string;
  TrackerID: string;
  TorrentURL: string;
  Matched: boolean;
  DescriptionHTML: string;
  UpdatedAt: string;
}

export interface BlurayReleaseCandidate {
  ReleaseID: string;
  MovieTitle: string;
  MovieYear: string;
  Title: string;
  URL: string;
  Publisher: string;
  Country: string;
  Region: string;
  Score: number;
  Accepted: boolean;
  Warnings: List<string>;
}

/** A side lookup that failed while the metadata was prepared; the metadata stands without it. */
export interface SideLookupWarning {
  /** "client_search", "tracker_claims". */
  Lookup: string;
  Tracker: string;
  /** The setting that points the lookup somewhere: "torrent_clients", "trackers.AITHER.api_key". */
  Setting: string;
  Message: string;
}

export interface MetadataPreview {
  SourcePath: string;
  TrackerName: string;
  ReleaseName: string;
  Warnings: List<string>;
  /** Absent from programs that failed the whole lookup instead. */
  SideLookupWarnings?: List<SideLookupWarning>;
  /** The release-name overrides the preview was made with. */
  ReleaseNameOverrides?: ReleaseNameOverrides | null;
  ExternalIDs: { TMDBID: number; IMDBID: number; TVDBID: number; TVmazeID: number; MALID: number; Category: string } | null;
  ExternalIDInfo?: List<{ Provider: string; ID: number; Source: string }>;
  ExternalPreview: List<{ Provider: string; ID: number; Title: string; Year: number; Overview: string; PosterURL?: string }>;
  Bluray: {
    SelectedReleaseID: string;
    AutoSelected: boolean;
    SelectionReason: string;
    Candidates: List<BlurayReleaseCandidate>;
  } | null;
  TrackerData: List<TrackerPreview>;
  TrackerRuleFailures: Record<string, List<RuleFailure>> | null;
  /** The trackers whose uploads name the release their own way, with that name. */
  TrackerReleaseNames?: Record<string, string>;
}

export interface ScreenshotImage {
  Index: number;
  TimestampSeconds: number;
  Path: string;
  Purpose: string;
  Width: number;
  Height: number;
  SizeBytes: number;
  Host?: string;
  ImgURL?: string;
  RawURL?: string;
  WebURL?: string;
  UploadedAt?: string;
  /** The frame captured, when known. */
  FrameNumber?: number;
  /** The time asked for, when the capture landed elsewhere (the nearest key frame the seek reaches). */
  RequestedSeconds?: number;
}

export interface ScreenshotSelection {
  Index: number;
  TimestampSeconds: number;
  Frame: number;
  Source: string;
}

export interface ScreenshotLinkedImage {
  Tracker: string;
  URL: string;
  Path: string;
  Host: string;
}

export interface ScreenshotPlan {
  SourcePath: string;
  DiscType: string;
  DurationSeconds: number;
  FrameRate: number;
  SuggestedSelections: List<ScreenshotSelection>;
  ExistingScreenshots: List<ScreenshotImage>;
  ExistingTrackerScreenshots: List<ScreenshotImage>;
  FinalSelections: List<ScreenshotImage>;
  TrackerImageLinks: List<ScreenshotLinkedImage>;
  PreviewImages: List<ScreenshotImage>;
  MetadataTimestamp: string;
  RequiresManualFrames: boolean;
  /** What the plan could not read as it should, in words (a damaged DVD IFO). */
  Notes?: List<string>;
}

export interface ScreenshotResult {
  SourcePath: string;
  Purpose: string;
  Images: List<ScreenshotImage>;
  Tonemapped: boolean;
  UsedLibplacebo: boolean;
  Errors: List<{ Index: number; Message: string }>;
}

export interface UploadedImageLink {
  SourcePath: string;
  ImagePath: string;
  Host: string;
  UsageScope: string;
  ImgURL: string;
  RawURL: string;
  WebURL: string;
  SizeBytes: number;
  UploadedAt: string;
  // The digest of the picture's bytes the link is of, and whether an upload reused it.
  ImageDigest?: string;
  Reused?: boolean;
}

export interface UploadImagesResult {
  Links: List<UploadedImageLink>;
  Failures: List<{ Host: string; UsageScope: string; Trackers: List<string>; Message: string }>;
}

export interface DVDMenuCaptureResult {
  SourcePath: string;
  Images: List<ScreenshotImage & { Discovery: string }>;
  SelectedLanguage: string;
  Region: number;
  DiscoveredMenus: number;
  Complete: boolean;
  Partial: boolean;
  Truncated: boolean;
  Warnings: List<{ Code: string; Message: string }>;
}

export interface DVDMenuCaptureSnapshot {
  jobID: string;
  sourcePath: string;
  status: string;
  phase: string;
  message: string;
  discoveredMenus: number;
  visitedStates: number;
  visitedButtons: number;
  capturedCount: number;
  warningCount: number;
  result: DVDMenuCaptureResult | null;
  error: string;
  startedAt: string;
  finishedAt: string;
}

export interface ImageHostFeedback {
  Status: string;
  SelectedHost: string;
  AllowedHosts: List<string>;
  Warnings: List<{ Host: string; Message: string }>;
  Reuploaded: boolean;
  Message: string;
}

/** A description the user saved that a group offers without using it, or that was dropped. */
export interface DescriptionEditNote {
  GroupKey: string;
  // The trackers it was saved for; none when that is not known.
  Trackers: List<string>;
  Description: string;
  DescriptionHTML: string;
  // Why it was dropped ("TMDB 603 → 550"); "" for an edit kept for its trackers.
  Reason: string;
}

export interface DescriptionBuilderGroup {
  GroupKey: string;
  Trackers: List<string>;
  Description: string;
  DescriptionHTML: string;
  RawDescription: string;
  RawDescriptionHTML: string;
  HasOverride: boolean;
  ImageHost: ImageHostFeedback;
  // Absent from a prepared description.
  OtherEdits?: List<DescriptionEditNote>;
}

export interface DescriptionBuilderPreview {
  SourcePath: string;
  Groups: List<DescriptionBuilderGroup>;
  UnusedEdits?: List<DescriptionEditNote>;
  DroppedEdits?: List<DescriptionEditNote>;
}

export interface PreparationPreview {
  SourcePath: string;
  // A prepared description has the same members as a builder group.
  Descriptions: List<DescriptionBuilderGroup>;
}

// A discovered Blu-ray playlist, as the program sends it: these records carry their own
// lower-case JSON keys (seconds for the duration, bytes for the sizes).
export interface PlaylistItem {
  file: string;
  size: number;
}

export interface PlaylistInfo {
  file: string;
  duration: number;
  items: List<PlaylistItem>;
  score: number;
  edition: string;
}

/** The playlists of a Blu-ray that read, and a sentence for each damaged one. */
export interface PlaylistListing {
  Playlists: List<PlaylistInfo>;
  /** "00000.mpls is damaged (the file ends early) and was skipped" */
  Skipped: List<string>;
  /** A damaged playlist read from its sound copy in BDMV/BACKUP. */
  FromBackup: List<string>;
  /** "00000.mpls plays 00001.m2ts, which is an empty file": a clip a listed playlist plays that holds nothing. */
  EmptyClips?: List<string>;
}

export interface PlaylistSelection {
  SourcePath: string;
  SelectedPlaylists: List<string>;
  UseAll: boolean;
  UpdatedAt: string;
}

export interface TrackerDryRunFile {
  Field: string;
  Path: string;
  Present: boolean;
}

export interface TrackerQuestionnaireField {
  Key: string;
  Label: string;
  Kind: string;
  Options: List<string>;
  Value: string;
  Placeholder: string;
  Help: string;
  Required: boolean;
}

export interface TrackerDryRunEntry {
  Tracker: string;
  Status: string;
  Message: string;
  Banned: boolean;
  BannedReason: string;
  BannedCheckError: string;
  ReleaseName: string;
  OriginalReleaseName?: string;
  UploadReleaseName: string;
  ReleaseNameChanged: boolean;
  ReleaseNameChangeReason: string;
  DescriptionGroup: string;
  Description: string;
  Endpoint: string;
  Payload: Record<string, string> | null;
  Files: List<TrackerDryRunFile>;
  DebugSections: List<{ Title: string; Endpoint: string; Payload: Record<string, string> | null; Files: List<TrackerDryRunFile> }>;
  Questionnaire: { Tracker: string; Fields: List<TrackerQuestionnaireField> } | null;
  ImageHost: ImageHostFeedback;
}

export interface TrackerDryRunPreview {
  SourcePath: string;
  Trackers: List<TrackerDryRunEntry>;
}

/** What one torrent client answered to an injection. */
export interface ClientInjection {
  Client: string;
  /** "added", "checking", "seeding" or "error". */
  State: string;
  /** The client's own word for it ("checkingUP"). */
  ClientState?: string;
  SavePath?: string;
  HashCheck?: boolean;
  Message?: string;
}

export interface UploadProgressUpdate {
  sourcePath: string;
  tracker: string;
  task: string;
  status: string;
  message: string;
  completedPieces: number;
  totalPieces: number;
  percent: number;
  hashRateMiB: number;
  timestamp: string;
  /** The clients' answers, on the client-injection updates of programs that report them. */
  clients?: ClientInjection[] | null;
  /** On a completed tracker end: the later local step that failed after the site took it. */
  warning?: string;
}

export interface BDInfoLine {
  path: string;
  line: string;
}

/** tracker → question key → answer. */
export type QuestionnaireAnswers = Record<string, Record<string, string>>;

/** What a tracker's sign-in supports. */
export interface TrackerAuthCapability {
  trackerID: string;
  displayName: string;
  authKind: string;
  supportsCookieFile: boolean;
  supportsLogin: boolean;
  supportsAutoLogin: boolean;
  supportsTOTP: boolean;
  supportsManual2FA: boolean;
  notes: string[] | null;
}

/** The state of one tracker's stored login. */
export interface TrackerAuthStatus {
  trackerID: string;
  displayName: string;
  state: string;
  cookieCount: number;
  lastCheckedAt: string;
  lastError: string;
  encryptedStorage: boolean;
  needs2FA: boolean;
  challengeID: string;
  message: string;
  /** The sites whose cookies an import found beside the tracker's and left out. */
  cookiesLeftOut?: string[] | null;
}

/** The local login that protects stored secrets. */
export interface WebAuthStatus {
  path: string;
  exists: boolean;
  usable: boolean;
  canCreate: boolean;
  username: string;
  encryptionEnabled: boolean;
  message: string;
}

export interface TrackerAuthLoginRequest {
  code: string;
}

/** What the program reports about itself; the DVD menu fields are read by the menu panel. */
export interface ApplicationInfo {
  dvdMenuCapabilityStatus?: string;
  dvdMenuCapabilityMessage?: string;
  [key: string]: unknown;
}

export interface ImportResult {
  message?: string;
  warnings?: List<string>;
  /** Each torrent client and key the import emptied, or would empty while it waits for a yes. */
  cleared?: List<string>;
  /** The export of the settings the import replaced, in the data folder. */
  backup?: string;
  /** Set, with nothing imported, when the import would clear something: the file to import once agreed. */
  confirm?: string;
  /** What the import applied, once it imported. */
  applied?: SettingsApplied;
}

/** An export into a folder chosen in the page: the file written, or the existing one it would replace. */
export interface ExportAnswer {
  path: string;
  replaces: string;
}

export interface HistoryEntry {
  SourcePath: string;
  ReleaseTitle: string;
  ReleaseSource: string;
  ReleaseResolution: string;
  MetadataUpdatedAt: string;
  LatestUploadStatus: string;
  LatestUploadAt: string;
  RuleFailureCount: number;
  RuleWarningCount: number;
  /** The trackers whose latest upload of the release went out and got no stored answer. */
  UnansweredTrackers?: List<string>;
  /** The parsed group, edition tags, other tags and cuts: what tells two releases of one title apart. */
  ReleaseGroup?: string;
  ReleaseEdition?: List<string>;
  ReleaseOther?: List<string>;
  /** "Directors.Cut", "Extended.Cut", "Uncut" and the like; none for releases stored before cuts were kept. */
  ReleaseCut?: List<string>;
}

export interface BrowseEntry {
  name: string;
  path: string;
  isDir: boolean;
  size: number;
  modifiedAt: string;
}

export interface BrowseResponse {
  currentPath: string;
  parentPath: string;
  mode: string;
  entries: BrowseEntry[] | null;
}

/** The release steps the program keeps a state of ('open' is the page's own). */
export type ProgramStepId = 'playlists' | 'metadata' | 'screenshots' | 'menus' | 'images' | 'description' | 'dupes' | 'dryrun' | 'upload';
export type ProgramStepState = 'idle' | 'running' | 'done' | 'warned' | 'failed' | 'canceled' | 'stale' | 'blocked';

/** One step as the program answers it for the inputs chosen now. */
export interface ReleaseStepState {
  Step: ProgramStepId;
  State: ProgramStepState;
  /** The words beside the state, shown as they are. */
  Note: string;
  /** For 'stale': the input that changed, or the earlier step whose result changed; "" otherwise. */
  Changed: string;
  /** Trackers the step's result was made for (description, dupes, dryrun, upload). */
  Covers: string[] | null;
  /** RFC 3339 time the standing result was made; "" when none. */
  MadeAt: string;
  /** What the result is worth to each tracker chosen (Tracker "" for the release as a whole); absent from older programs. */
  Outcomes?: StepOutcome[] | null;
}

/** One tracker's use of a step's result: usable, or refused with why and the step that mends it. */
export interface StepOutcome {
  Tracker: string;
  Usable: boolean;
  Why: string;
  /** A step id, "trackers" for the Trackers field, or "" when nothing in the program mends it. */
  Mend: string;
  /** The tracker bans the release group: nothing goes out as chosen. */
  Banned: boolean;
}

/** The last duplicate check the dupes step stands on. */
export interface DupeOutcome {
  Searched: string[] | null;
  Failed: string[] | null;
  Hits: string[] | null;
  Skipped: Array<{ Tracker: string; Reason: string }> | null;
}

/** Every step of a release as the program holds it now (GetReleaseSteps). */
export interface ReleaseSteps {
  SourcePath: string;
  /** "BDMV", "DVD" or "". */
  Disc: string;
  /** Rises each time anything the answer reads changes, in this run of the program. */
  Revision: number;
  Steps: ReleaseStepState[] | null;
  /** Chosen trackers whose rules block the release. */
  Blocked: string[] | null;
  Dupes: DupeOutcome | null;
  /** Trackers an upload of this release is sending to now (any tab). */
  UploadRunning: string[] | null;
  /** Said when the release's folders go past what the program reads: the limit and where it stopped; "" or absent otherwise. */
  SourceCut?: string;
  /** Uploads of other releases running now; absent from older programs. */
  UploadsElsewhere?: UploadElsewhere[] | null;
  /** Trackers chosen that the program knows of no tracker by; absent from older programs. */
  UnknownTrackers?: string[] | null;
  /** The ids the release's results were made with, kept over a restart; null when none was kept. */
  UsedIDs?: ExternalIDOverrides | null;
  /** The release-name overrides they were made with. */
  UsedNameOverrides?: ReleaseNameOverrides | null;
  /** The trackers they were made for. */
  UsedTrackers?: string[] | null;
  /** Chosen trackers whose site may hold these files from an upload of them under another path, with the program's words. */
  SameContentUploads?: SameContentUpload[] | null;
  /** For each chosen tracker, whether an upload sends the user's saved description or one it builds. */
  DescriptionTexts?: Array<{ Tracker: string; Edited: boolean }> | null;
  /** That, in the program's words for the confirmation. */
  DescriptionWords?: string;
  /** Per chosen tracker, where an upload sends its pictures and the hosts it refuses, as the program decides it. */
  ImageHosts?: TrackerImageHost[] | null;
}

/** Where a tracker's pictures go: the host ("" for none) and scope, the hosts it refuses, and that in the program's words. */
export interface TrackerImageHost {
  Tracker: string;
  Host: string;
  Scope: string;
  Refused: string[] | null;
  Words: string;
}

/** An earlier upload of the release's files, at another path, that the site may hold. */
export interface SameContentUpload {
  Tracker: string;
  /** The path the earlier upload was made as, and when. */
  SourcePath: string;
  UploadedAt: string;
  /** The site took it (else its request went out unanswered, or it has not ended). */
  Took: boolean;
  /** What the confirmation says of it. */
  Words: string;
}

/** An upload of another release, running now. */
export interface UploadElsewhere {
  SourcePath: string;
  Trackers: string[] | null;
}

/** The release:steps event: "" names every release. */
export interface ReleaseStepsChanged {
  SourcePath: string;
  Revision: number;
}

/** A line of the program's log. */
export interface LogEntry {
  id: number;
  time: string;
  level: string;
  message: string;
}

/** Which image hosts each tracker takes, and which host a tracker owns. */
export interface ImageHostPolicy {
  UploadHosts: string[] | null;
  TrackerUploadHosts: Record<string, string[] | null> | null;
  OwnedHosts: Record<string, string> | null;
}

/** Whether releases can be worked on, and with what. */
export interface Readiness {
  /** Why the core is unavailable ("core unavailable: …"); empty while it runs. */
  core: string;
  /** How many torrent clients an uploaded torrent can go to. */
  torrentClients: number;
}

/** What a save or import applied. */
export interface SettingsApplied {
  /** The save's number in this run of the program. */
  seq?: number;
  /** Anything of the running settings changed. */
  changed?: boolean;
  /** Every release prepared before is still prepared. */
  preparedKept?: boolean;
  /** The settings the metadata step reads that changed. */
  preparationChanged?: string[];
  /** The release steps whose outcome may not hold under the new settings. */
  rerun?: string[];
  readiness?: Readiness;
}
