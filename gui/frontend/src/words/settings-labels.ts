// Every setting's label and help, written out: labels made from key names read badly ("Img
// bbapi", "Ping unit3 d"). Tables are per record, as the settings model groups them; a test
// checks them against the program's field list.

export type SettingText = readonly [label: string, help: string];
type Table = Record<string, SettingText>;

const MAIN: Table = {
  UpdateNotification: ['Tell me about new versions', 'Say when a newer version of the program is out.'],
  VerboseNotification: ['Detailed notifications', 'Notifications say more about what happened.'],
  TMDBAPI: ['TMDB API key', 'Needed to look releases up on TMDB. Free from your TMDB account settings.'],
  TVDBAPI: ['TVDB API key', 'Optional; improves TV episode names.'],
  TrackerPassChecks: ['Tracker pass checks', 'How many times a tracker’s checks are passed over before giving up.'],
  InputHistoryLimit: ['Remembered inputs', 'How many recent paths and inputs the program remembers. Zero or more.'],
  DBPath: ['Database file', 'Fixed while the program runs; empty means the default place. Change it by restarting with another settings file.'],
  UseFavicons: ['Show tracker icons', 'Show each tracker’s site icon beside its name.'],
  FaviconOnly: ['Icons only', 'Show the tracker icon without its name.'],
  SceneDetection: ['Detect scene releases', 'Check whether a release is a scene release (srrDB) and name it accordingly.'],
};

const IMAGE_HOSTING: Table = {
  Host1: ['First image host', 'Screenshots go here first; “none” for no host.'],
  Host2: ['Second image host', 'Used when the first fails or a tracker does not take it.'],
  Host3: ['Third image host', 'The next host to try.'],
  Host4: ['Fourth image host', 'The next host to try.'],
  Host5: ['Fifth image host', 'The next host to try.'],
  Host6: ['Sixth image host', 'The last host to try.'],
  ImgBBAPI: ['ImgBB API key', 'Your key for imgbb, from api.imgbb.com.'],
  LensdumpAPI: ['Lensdump API key', 'Your key for lensdump.'],
  PTScreensAPI: ['PTScreens API key', 'Your key for ptscreens.'],
  OnlyImageAPI: ['OnlyImage API key', 'Your key for onlyimage.'],
  DalexniAPI: ['Dalexni API key', 'Your key for dalexni.'],
  PassTheImageAPI: ['PassTheImage API key', 'Your key for passtheimage.'],
  ZiplineURL: ['Zipline server address', 'The base address of your own Zipline server.'],
  ZiplineAPIKey: ['Zipline API key', 'The key of your Zipline server.'],
  SeedpoolCDNAPI: ['Seedpool CDN API key', 'Your key for seedpool_cdn.'],
  ShareXURL: ['ShareX upload address', 'The upload address of your own ShareX endpoint.'],
  ShareXAPIKey: ['ShareX API key', 'The key of your ShareX endpoint.'],
  UTPPMAPI: ['UTPPM API key', 'Your key for utppm.'],
  LostimgEnabled: ['Use Lostimg', 'Switch the lostimg host on.'],
  LostimgAPI: ['Lostimg API key', 'Your key for lostimg.'],
};

const METADATA: Table = {
  BTNAPI: ['BTN API key (older place)', 'Moved into the BTN tracker entry when the settings load; set it there instead.'],
  SkipAutoTorrent: ['Do not reuse existing torrents', 'Do not look for a torrent of the same files to reuse.'],
  SkipTrackerFilenameLookup: ['Skip the file-name lookup on trackers', 'Do not search the trackers for the release by its file name.'],
  UseLargestPlaylist: ['Use the largest Blu-ray playlist', 'Take the largest playlist without asking.'],
  KeepImages: ['Keep images', 'Keep the screenshot files after the upload.'],
  OnlyID: ['Ids only', 'Look up the external ids only, not the full records.'],
  UserOverrides: ['Apply my stored overrides', 'Use the ids and name parts you stored for a release.'],
  PingUnit3D: ['Ask UNIT3D trackers first', 'Ask the UNIT3D trackers about the release while looking it up.'],
  GetBlurayInfo: ['Look discs up on the Blu-ray site', 'Find the disc’s release on the Blu-ray release site. Also runs when the Blu-ray link or images are used in descriptions.'],
  BlurayScore: ['Blu-ray match score', 'The score a Blu-ray site candidate needs to be taken (default 94.5).'],
  BluraySingleScore: ['Blu-ray single-match score', 'The score needed when there is only one candidate (default 89.5).'],
  CheckPredb: ['Check the pre-release database', 'Look the release name up in a pre-release database.'],
};

const SCREENSHOTS: Table = {
  Screens: ['Screenshots per release', 'How many frames are captured. At least 1.'],
  MaxMenuItems: ['DVD menu screens kept', 'The most distinct menu screens the automatic menu capture keeps: 0 to 32, 0 means 6.'],
  MinSuccessfulUploads: ['Uploaded screenshots required', 'A tracker whose description would get fewer uploaded screenshots is not uploaded to.'],
  CutoffScreens: ['Screenshot cut-off', 'The screenshot count at which the description cuts off.'],
  FrameOverlay: ['Frame information on screenshots', 'Draw a label with the frame number and type on each screenshot.'],
  OverlayTextSize: ['Frame label text size', 'The text size of that label.'],
  ProcessLimit: ['Captures at once (when limited)', 'The most capture processes at once while “Limit FFmpeg” is on.'],
  MaxConcurrentUploads: ['Image uploads at once', 'The most screenshots uploaded to an image host at the same time.'],
  FFmpegLimit: ['Limit FFmpeg', 'Run at most “Captures at once” FFmpeg processes together.'],
  ToneMap: ['Tone-map HDR', 'Tone-map HDR frames so they look right on ordinary screens.'],
  UseLibplacebo: ['Tone-map with libplacebo', 'Use libplacebo for the tone mapping.'],
  FFmpegCompression: ['PNG compression level', 'The compression FFmpeg gives the screenshots, 0 to 9.'],
  TonemapAlgorithm: ['Tone-mapping algorithm', 'For example mobius, hable or reinhard.'],
  Desat: ['Tone-mapping desaturation', 'How strongly bright colours are desaturated (default 10).'],
};

const DESCRIPTION: Table = {
  AddLogo: ['Add the title logo', 'Fetch the title’s logo and put it at the top of descriptions.'],
  LogoSize: ['Logo size', 'The logo’s width in pixels.'],
  LogoLanguage: ['Logo language', 'The preferred language of the logo, e.g. en.'],
  ThumbnailSize: ['Thumbnail size', 'The width of screenshot thumbnails in pixels.'],
  ScreensPerRow: ['Screenshots per row', 'How many screenshots stand side by side.'],
  EpisodeOverview: ['Episode overview', 'Include the episode’s summary.'],
  TonemappedHeader: ['Tone-mapped note', 'BBCode put before tone-mapped screenshots.'],
  MultiScreens: ['Screenshots per file in packs', 'How many screenshots each file of a pack gets.'],
  PackThumbSize: ['Pack thumbnail size', 'The width of thumbnails in packs.'],
  CharLimit: ['Description length limit', 'The most characters a description may have.'],
  FileLimit: ['Files described in full', 'How many files of a pack are described in full.'],
  ProcessLimit: ['Files processed at once', 'How many files of a pack are processed at the same time.'],
  CustomDescriptionHeader: ['Description header', 'Text at the head of every description.'],
  ScreenshotHeader: ['Screenshot header', 'Text before the screenshots.'],
  DiscMenuHeader: ['Disc menu header', 'Text before the disc-menu images.'],
  CustomSignature: ['Signature', 'Text at the end of every description.'],
  AddBlurayLink: ['Link the Blu-ray release', 'Add the Blu-ray release site’s link.'],
  UseBlurayImages: ['Use the Blu-ray site’s images', 'Add the cover images of the Blu-ray release site.'],
  BlurayImageSize: ['Blu-ray image size', 'The width of those images in pixels.'],
};

const CLIENT_SETUP: Table = {
  DefaultClient: ['Default torrent client', 'The client new torrents go to; leave empty for none.'],
  InjectClients: ['Clients that receive new torrents', 'Each named client gets the uploaded torrent.'],
  SearchClients: ['Clients searched for existing torrents', 'These clients are searched for a torrent of the same files.'],
};

const ARR: Table = {
  UseSonarr: ['Use Sonarr', 'Look TV releases up in your Sonarr.'],
  SonarrURL: ['Sonarr address', 'e.g. http://127.0.0.1:8989.'],
  SonarrAPIKey: ['Sonarr API key', 'From Sonarr: Settings, General.'],
  SonarrURL1: ['Second Sonarr address', 'Another Sonarr instance, if you run one.'],
  SonarrAPIKey1: ['Second Sonarr API key', 'The key of that instance.'],
  SonarrURL2: ['Third Sonarr address', 'Another Sonarr instance.'],
  SonarrAPIKey2: ['Third Sonarr API key', 'The key of that instance.'],
  SonarrURL3: ['Fourth Sonarr address', 'Another Sonarr instance.'],
  SonarrAPIKey3: ['Fourth Sonarr API key', 'The key of that instance.'],
  UseRadarr: ['Use Radarr', 'Look films up in your Radarr.'],
  RadarrURL: ['Radarr address', 'e.g. http://127.0.0.1:7878.'],
  RadarrAPIKey: ['Radarr API key', 'From Radarr: Settings, General.'],
  RadarrURL1: ['Second Radarr address', 'Another Radarr instance, if you run one.'],
  RadarrAPIKey1: ['Second Radarr API key', 'The key of that instance.'],
  RadarrURL2: ['Third Radarr address', 'Another Radarr instance.'],
  RadarrAPIKey2: ['Third Radarr API key', 'The key of that instance.'],
  RadarrURL3: ['Fourth Radarr address', 'Another Radarr instance.'],
  RadarrAPIKey3: ['Fourth Radarr API key', 'The key of that instance.'],
  EmbyDir: ['Emby film folder', 'Your Emby library folder for films.'],
  EmbyTVDir: ['Emby TV folder', 'Your Emby library folder for TV.'],
};

const TORRENT_CREATION: Table = {
  HalynThreads: ['Hashing threads', 'Threads that hash the files for the torrent; 0 means one per core.'],
  PreferMax16: ['Prefer pieces of 16 MiB at most', 'When reusing a torrent, prefer one whose pieces are at most 16 MiB.'],
  RehashCooldown: ['Re-hash cool-down', 'Seconds to wait before hashing again.'],
};

const POST_UPLOAD: Table = {
  InjectDelay: ['Wait before the client gets the torrent', 'Seconds to wait after the upload; a tracker’s own delay takes its place.'],
  ShowUploadDuration: ['Show how long uploads took', 'Report each upload’s duration.'],
  PrintTrackerMessages: ['Show the trackers’ messages', 'Report what each tracker answered.'],
  PrintTrackerLinks: ['Show the torrent links', 'Report the links to the uploaded torrents.'],
  MaxConcurrentTrackers: ['Uploads at once', 'How many trackers are uploaded to at the same time. Zero or more.'],
  SearchRequests: ['Search requests', 'Look through the trackers’ request lists for this release.'],
  CrossSeeding: ['Cross-seed', 'Hand the cross-seed torrents the duplicate check found to the client.'],
  CrossSeedCheckEverything: ['Cross-seed check on everything', 'Run the cross-seed check on every tracker.'],
};

const LOGGING: Table = {
  Level: ['Log level', 'error, warn, info, debug or trace.'],
  FileEnabled: ['Keep a log file', 'Also write the log to files under the data folder.'],
  MaxTotalSizeMB: ['Largest total log size (MiB)', 'The log files together stay under this. At least 1 when a log file is kept.'],
  MaxFiles: ['Older log files kept', 'At least 1 when a log file is kept.'],
};

const TRACKERS: Table = {
  DefaultTrackers: ['Default trackers', 'Trackers filled in when a release is opened, e.g. BLU AITHER.'],
  PreferredTracker: ['Preferred tracker', 'The tracker whose data is preferred when several know the release.'],
};

/** One tracker's entry. */
const TRACKER: Table = {
  LinkDirName: ['Link folder name', 'The folder name for this tracker when links are staged; empty means its id.'],
  APIKey: ['API key', 'Your personal API key from the tracker’s settings page.'],
  ApiUser: ['API user', 'Your API user (PTP).'],
  ApiKey: ['API key', 'Your API key (PTP).'],
  Username: ['User name', 'Your account’s user name.'],
  Password: ['Password', 'Your account’s password.'],
  Passkey: ['Passkey', 'Your passkey from the tracker’s settings page.'],
  AnnounceURL: ['Announce address', 'Your personal announce address; it carries your passkey.'],
  MyAnnounceURL: ['My announce address', 'Your own announce address (BHDTV).'],
  URL: ['Site address', 'The tracker’s site address; searches and uploads go here.'],
  FaviconURL: ['Icon address', 'Where the tracker’s icon is fetched from.'],
  UploaderStatus: ['Uploader status', 'Your account has uploader status.'],
  CustomLayout: ['Description layout', 'The number of the description layout to use.'],
  TagForCustomRelease: ['Tag for custom releases', 'The tag given to custom releases.'],
  CheckForRules: ['Check the tracker’s rules', 'Off lifts this tracker’s rule checks.'],
  ModQ: ['Moderation queue', 'Send uploads to the moderation queue.'],
  Draft: ['Upload as draft', 'Uploads stay drafts until you publish them.'],
  DraftDefault: ['Draft by default', 'Uploads are drafts unless asked otherwise.'],
  Anon: ['Anonymous', 'Upload anonymously.'],
  ShowGroupIfAnon: ['Show the group when anonymous', 'Keep the release group shown on anonymous uploads.'],
  BhdRSSKey: ['BHD RSS key', 'Your RSS key from BHD.'],
  CheckRequests: ['Check requests', 'Look through the tracker’s requests for this release.'],
  FullDarodirar: ['Full analyser report', 'Send the full media-analysis report.'],
  UploaderName: ['Uploader name', 'The name shown as uploader.'],
  ImgRehost: ['Re-host images', 'Put the screenshots on the tracker’s own image host.'],
  ImageHost: ['Image host', 'The image host for this tracker’s descriptions; empty uses the general order.'],
  TorrentClient: ['Torrent client', 'The client this tracker’s torrents go to, by its name under Torrent clients.'],
  UseSpanishTitle: ['Spanish title', 'Use the Spanish title.'],
  UseItalianTitle: ['Italian title', 'Use the Italian title.'],
  OTPURI: ['One-time password URI', 'The otpauth:// address of your two-factor login, for codes made here.'],
  SkipIfRehash: ['Skip when a re-hash is needed', 'Do not upload when the torrent would have to be hashed again.'],
  PreferMTV: ['Prefer the MTV torrent', 'Reuse MTV’s torrent when there is one.'],
  PTGenAPI: ['PTGen API key', 'Your PTGen key.'],
  AddWebSourceToDesc: ['Web source in the description', 'Name the web source in the description.'],
  UseMetadataName: ['Use the looked-up name', 'Name the upload as the metadata lookup names it.'],
  InjectDelay: ['Wait before the client gets the torrent', 'Seconds; takes the place of the general delay when set.'],
  ImageCount: ['Images', 'How many images this tracker’s descriptions get.'],
  Channel: ['Channel', 'The channel to post in.'],
  ImgAPI: ['Image host key', 'The key of the tracker’s own image host (RF, THR).'],
  PronfoAPIKey: ['Pronfo API key', 'Your Pronfo key.'],
  PronfoTheme: ['Pronfo theme', 'The Pronfo theme.'],
  PronfoRAPIID: ['Pronfo RAPI id', 'Your Pronfo RAPI id.'],
  APIUpload: ['Upload through the API', 'Upload through the tracker’s API rather than its web form.'],
  Exclusive: ['Exclusive', 'Mark uploads exclusive.'],
  LoginQuestion: ['Login question', 'The question the login asks.'],
  LoginAnswer: ['Login answer', 'Your answer to it.'],
  UserID: ['User id', 'Your account’s user id.'],
  Filebrowser: ['File browser', 'The file browser address (MANUAL).'],
  Internal: ['Internal uploads', 'Count the internal groups below.'],
  InternalGroups: ['Internal groups', 'Release groups internal to this tracker.'],
};

/** One torrent client's entry. */
const TORRENT_CLIENT: Table = {
  Type: ['Client type', 'qbit, watch or another kind.'],
  TorrentClient: ['Client type (older key)', 'Read when Client type is empty.'],
  URL: ['Address', 'The web address of the client, read when the qBittorrent address is empty.'],
  JynProxyURL: ['Proxy address', 'When set, the client is reached through it and needs no user name or password.'],
  WatchFolder: ['Watch folder', 'For a watch-folder client: where new torrents are written.'],
  StorageDir: ['Torrent storage folder', 'For a watch-folder client: where its torrents are kept.'],
  Username: ['Web UI user (older key)', 'Read when the qBittorrent user is empty.'],
  Password: ['Web UI password (older key)', 'Read when the qBittorrent password is empty.'],
  Category: ['Category (older key)', 'Read when the category for new torrents is empty.'],
  Tags: ['Tags (older key)', 'Read when the tags for new torrents are empty.'],
  TLSSkipVerify: ['Skip the certificate check', 'Accept any certificate from the web UI.'],
  Linking: ['Staging mode', 'Empty, hardlink, reflink or symlink.'],
  AllowFallback: ['Fall back when staging fails', 'Hand the original files to the client when links cannot be made.'],
  LinkedFolder: ['Link folders', 'Folders in which staged links are made.'],
  LocalPath: ['Local paths', 'For a client that sees your folders under other paths (another machine, a container): the folders as this machine names them. Each goes with the client path on the same line below.'],
  RemotePath: ['Client paths', 'The same folders as the client names them, in the order of the local paths: a torrent of a release under a local path is saved under its client path.'],
  AutomaticManagementPaths: ['Automatic management paths', 'Save paths for which qBittorrent’s automatic torrent management is switched on.'],
  QbitURL: ['qBittorrent address', 'The qBittorrent Web UI address, e.g. http://127.0.0.1.'],
  QbitPort: ['qBittorrent port', 'The Web UI port when the address names none; 8080 by default in qBittorrent.'],
  QbitUser: ['qBittorrent user', 'The Web UI user name.'],
  QbitPass: ['qBittorrent password', 'The Web UI password. Stored encrypted once a local login exists.'],
  QbitCategoryValue: ['Category for new torrents', 'The category injected torrents get.'],
  QbitTag: ['Tags for new torrents', 'Tags injected torrents get, separated by commas.'],
  QbitTagsValue: ['Tags for new torrents (list)', 'Read when the tags above are empty.'],
  QbitCrossCategory: ['Category for cross-seeds', 'The category of cross-seed torrents.'],
  QbitCrossTag: ['Tag for cross-seeds', 'The tag of cross-seed torrents.'],
  UseTrackerAsTag: ['Tag with the tracker', 'Tag each injected torrent with its tracker.'],
  VerifyWebUICertificate: ['Verify the certificate', 'Check the web UI’s certificate.'],
};

/** The tables by the record they describe; "Tracker" and "TorrentClient" are the entries'. */
export const SETTING_TEXTS: Record<string, Table> = {
  MainSettings: MAIN,
  ImageHosting: IMAGE_HOSTING,
  Metadata: METADATA,
  ScreenshotHandling: SCREENSHOTS,
  Description: DESCRIPTION,
  ClientSetup: CLIENT_SETUP,
  ArrIntegration: ARR,
  TorrentCreation: TORRENT_CREATION,
  PostUpload: POST_UPLOAD,
  Logging: LOGGING,
  Trackers: TRACKERS,
  Tracker: TRACKER,
  TorrentClient: TORRENT_CLIENT,
};

/** The table a field at `path` belongs to: a section's, or a tracker's or client's entry. */
export function tableOf(path: readonly string[]): string {
  if (path[0] === 'Trackers' && path.length >= 4 && path[1] === 'Trackers') return 'Tracker';
  if (path[0] === 'TorrentClients' && path.length >= 3) return 'TorrentClient';
  return path[0] ?? '';
}

/** The written label and help of the setting at `path`, or null for a key no table knows. */
export function settingText(path: readonly string[]): { label: string; help: string } | null {
  const t = SETTING_TEXTS[tableOf(path)]?.[path[path.length - 1]];
  return t ? { label: t[0], help: t[1] } : null;
}

/** Settings that name an image host: offered as a choice of the known hosts. */
export function isImageHostSetting(path: readonly string[]): boolean {
  const key = path[path.length - 1];
  const table = tableOf(path);
  return (table === 'ImageHosting' && /^Host\d+$/.test(key)) || (table === 'Tracker' && key === 'ImageHost');
}
