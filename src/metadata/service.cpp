/*
 * Builds the metadata service and turns a request's paths into one prepared record. NewService
 * applies the options to a fresh Service and then fills the gaps with defaults, so the options
 * only store values and the order of the defaults matters. Prepare logs failures around prepare,
 * which passes a single record through path resolution, name parsing, disc or video detection,
 * stored data, media export and tag overrides before it saves a row. The release path is the key
 * for all repository calls, and it can change midway when a folder is collapsed to its video. The
 * first failing step ends the run, but overrides or DVD data saved before it stay saved.
 */
#include "metadata/service.h"
#include "metadata/srrdb.h"
#include "metadata/trackerdata_step.h"

#include <filesystem>
#include <system_error>

#include "api/category.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "filesystem/filesystem.h"
#include "metadata/internal.h"
#include "metadata/seasonep/seasonep.h"
#include "metadata/source_lookup.h"
#include "paths/dataroot.h"
#include "redaction/redaction.h"

namespace pomex::metadata {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kWorkingFileMode = 0600;

}  // namespace

// Defined out of line so that the abstract class has one source file that holds its destructor.
SceneDetector::~SceneDetector() = default;

// All three slots get a function, because calling an empty std::function throws. Callers therefore
// see an ordinary error that wraps ErrNotImplemented.
std::shared_ptr<BDInfoService> NewStandInBDInfoService() {
  auto s = std::make_shared<BDInfoService>();
  s->ExecuteForPlaylist = [](const Context&, const std::string&, const std::string&, const std::string&,
                             bool) -> Result<std::string> {
    return Unexpected(Errorf("bdinfo: execution failed: %w", ErrNotImplemented));
  };
  s->ExecuteFullScan = [](const Context&, const std::string&, const std::string&) -> Result<BDInfoScanResult> {
    return Unexpected(Errorf("bdinfo: execution failed: %w", ErrNotImplemented));
  };
  s->ParseOutput = [](const std::string&) -> Result<api::AnyMap> {
    return Unexpected(Errorf("bdinfo: read output: %w", ErrNotImplemented));
  };
  return s;
}

// The view is copied into a string first: the option runs later, inside NewService, when the
// caller's buffer may be gone. The path is also resolved at that point, not here.
Option WithTagsPathFromDB(std::string_view dbPath) {
  std::string p(dbPath);
  return [p](Service& s) { s.tagsPath_ = resolveTagsPath(p); };
}
// A null logger is accepted here and replaced by NewService once all options have run.
Option WithLogger(std::shared_ptr<api::Logger> logger) {
  return [logger](Service& s) { s.logger_ = logger; };
}
// Applying this option also creates folders, since resolveSRRDBPaths does so. If either path comes
// back empty, NewService resolves the pair again from the default root.
Option WithSRRDBPaths(std::string_view dbPath) {
  std::string p(dbPath);
  return [p](Service& s) { std::tie(s.cacheDir_, s.nfoDir_) = resolveSRRDBPaths(p); };
}
Option WithConfig(const config::Config& cfg) {
  return [cfg](Service& s) { s.cfg_ = cfg; };
}
// A null detector counts as none given, so NewService may still build its own.
Option WithSceneDetector(std::shared_ptr<SceneDetector> detector) {
  return [detector](Service& s) { s.scene_ = detector; };
}
// These matter only when NewService builds the detector itself; one passed through
// WithSceneDetector is used as it is.
Option WithSRRDBEndpoints(std::string_view apiBase, std::string_view downloadBase) {
  return [base = std::string(apiBase), download = std::string(downloadBase)](Service& s) {
    s.srrdbBaseURL_ = base;
    s.srrdbDownloadURL_ = download;
  };
}
Option WithTrackerDataLookup(std::shared_ptr<TrackerDataLookup> lookup) {
  return [lookup](Service& s) { s.tracker_ = lookup; };
}
Option WithBDInfoService(std::shared_ptr<BDInfoService> bdinfo) {
  return [bdinfo](Service& s) { s.bdinfo_ = bdinfo; };
}
Option WithExporter(std::shared_ptr<darodirar::Exporter> exporter) {
  return [exporter](Service& s) { s.mi_ = exporter; };
}
Option WithTMDBClient(std::shared_ptr<TMDBClient> c) {
  return [c](Service& s) { s.tmdb_ = c; };
}
Option WithAniListClient(std::shared_ptr<AniListClient> c) {
  return [c](Service& s) { s.anilist_ = c; };
}
Option WithIMDBClient(std::shared_ptr<IMDBClient> c) {
  return [c](Service& s) { s.imdb_ = c; };
}
Option WithTVDBClient(std::shared_ptr<TVDBClient> c) {
  return [c](Service& s) { s.tvdb_ = c; };
}
Option WithTVmazeClient(std::shared_ptr<TVmazeClient> c) {
  return [c](Service& s) { s.tvmaze_ = c; };
}
Option WithSonarrClient(std::shared_ptr<ArrLookupClient> c) {
  return [c](Service& s) { s.sonarr_ = c; };
}
Option WithRadarrClient(std::shared_ptr<ArrLookupClient> c) {
  return [c](Service& s) { s.radarr_ = c; };
}
// An empty function keeps the default from the constructor, so either one can be replaced alone.
Option WithPlaylistFunctions(DiscoverPlaylistsFn discover, ParseMPLSFn parse) {
  return [discover, parse](Service& s) {
    if (discover) s.discoverPlaylists_ = discover;
    if (parse) s.parseMPLS_ = parse;
  };
}

Option WithBluraySiteClient(std::shared_ptr<BluraySiteClient> c) {
  return [c](Service& s) { s.bluray_ = c; };
}
Option WithTheXEMClient(std::shared_ptr<TheXEMClient> c) {
  return [c](Service& s) { s.thexem_ = c; };
}
Option WithArrRequestTimeout(std::chrono::milliseconds timeout) {
  return [timeout](Service& s) { s.arrTimeout_ = timeout; };
}

// Sets only what must not be empty while options run. An instance made directly, without
// NewService, has no exporter and no tags path, and prepare skips those two steps for it. The
// repository may be null here; prepare refuses to work without it.
Service::Service(std::shared_ptr<api::MetadataRepository> repo)
    : repo_(std::move(repo)),
      logger_(std::make_shared<api::NopLogger>()),
      discoverPlaylists_(filesystem::DiscoverPlaylists),
      parseMPLS_(filesystem::ParseMPLS) {}

// Only builds the path and does not look whether the file exists: a root of /srv/p gives
// /srv/p/data/tags.json.
std::string resolveTagsPath(std::string_view dbPath) {
  auto root = paths::RootDir(dbPath);
  if (!root) return "";
  return (fs::path(*root) / "data" / "tags.json").string();
}

// Has three outcomes: two empty strings when the cache folder cannot be had, the plain cache
// folder with an empty second path when only the nfo folder fails, and otherwise the srrdb folder
// inside the cache plus the nfo folder. Creating the srrdb folder is best effort; its path is
// returned either way.
std::pair<std::string, std::string> resolveSRRDBPaths(std::string_view dbPath) {
  auto cacheRoot = paths::Subdir(dbPath, "cache");
  if (!cacheRoot) return {"", ""};
  auto nfo = paths::Subdir(dbPath, "nfo");
  if (!nfo) return {*cacheRoot, ""};
  std::string cache = (fs::path(*cacheRoot) / "srrdb").string();
  (void)files::MkdirAll(cache, files::kPrivateDirMode);
  return {cache, *nfo};
}

// Options write the fields without a lock, so they have to finish before the service is shared,
// which holds here because it is returned last. When two options set the same field, the later one
// wins. Defaults are built only for fields that are still empty afterwards.
std::shared_ptr<Service> NewService(std::shared_ptr<api::MetadataRepository> repo, std::vector<Option> options) {
  auto s = std::make_shared<Service>(std::move(repo));
  for (const auto& opt : options) {
    if (opt) opt(*s);
  }
  // Comes before the other defaults because the exporter, the Blu-ray client, the detector and the
  // tracker lookup are all handed this logger.
  if (!s->logger_) s->logger_ = std::make_shared<api::NopLogger>();
  if (!s->mi_) s->mi_ = std::make_shared<darodirar::Service>(s->logger_, darodirar::NewModuleAnalyzer());
  if (s->tagsPath_.empty()) s->tagsPath_ = resolveTagsPath("");
  // One missing path replaces both, so the cache and nfo folders come from the same root; a path
  // that was already set is overwritten too.
  if (s->cacheDir_.empty() || s->nfoDir_.empty()) std::tie(s->cacheDir_, s->nfoDir_) = resolveSRRDBPaths("");
  if (!s->bluray_) s->bluray_ = AdaptBluraySite(bluraysite::NewClient(s->logger_));
  // With scene detection off in the settings and no detector given, scene_ stays null, so code
  // using it must check. A detector from an option is kept whatever the setting says.
  if (!s->scene_ && s->cfg_.MainSettings.SceneDetection) {
    auto detector =
        std::make_shared<srrdbDetector>(std::nullopt, s->srrdbBaseURL_, s->srrdbDownloadURL_, s->cacheDir_, s->nfoDir_);
    detector->setLogger(s->logger_);
    s->scene_ = std::move(detector);
  }
  if (!s->tracker_) s->tracker_ = newTrackerDataClientLookup(s->cfg_, s->logger_);
  return s;
}

// Text made only of whitespace counts as empty and ids count only above zero. A result with
// Service "  " and all ids 0 has no data, while one with just IMDBID 5 does. NFONew and the rename
// fields do not count by themselves.
bool sceneResultHasData(const SceneResult& r) {
  auto set = [](const std::string& s) { return !strings::TrimSpace(s).empty(); };
  return r.IsScene || set(r.SceneName) || set(r.Service) || set(r.ServiceLongName) || set(r.NFOPath) || r.TMDBID > 0 ||
         r.IMDBID > 0 || r.TVDBID > 0 || r.TVmazeID > 0 || r.MALID > 0;
}

// The scene fields are overwritten even with empty or zero values, so a second result leaves
// nothing of the first in them. The two service names differ: they are filled only when still
// empty, so a service already known wins over the detected one.
void applySceneResult(api::PreparedMetadata* meta, const SceneResult& r) {
  if (!meta) return;
  meta->Scene = r.IsScene;
  meta->SceneName = r.SceneName;
  meta->SceneTMDBID = r.TMDBID;
  meta->SceneIMDB = r.IMDBID;
  meta->SceneTVDBID = r.TVDBID;
  meta->SceneTVmazeID = r.TVmazeID;
  meta->SceneMALID = r.MALID;
  meta->SceneNFOPath = r.NFOPath;
  meta->SceneNFONew = r.NFONew;
  meta->SceneRenamed = r.Renamed;
  meta->SceneRenamedReason = r.RenamedReason;
  if (meta->Service.empty()) meta->Service = std::string(strings::TrimSpace(r.Service));
  if (meta->ServiceLongName.empty()) meta->ServiceLongName = std::string(strings::TrimSpace(r.ServiceLongName));
}

// Compares the normalized text of both paths, without asking the disk, before anything is written.
// The parent folder is not created here.
Status safeWriteFile(const std::string& base, const std::string& path, std::string_view data) {
  fs::path cleanBase = fs::path(base).lexically_normal();
  fs::path cleanPath = fs::path(path).lexically_normal();
  fs::path rel = cleanPath.lexically_relative(cleanBase);
  std::string r = rel.string();
  // Working on the relative path avoids the trap of a plain prefix test. With base /t/a, the path
  // /t/a/../b/x becomes ../b/x and /t/ab/x becomes ../ab/x, and both are refused. The path /t/a
  // itself gives "." and is caught by the last test. An empty result means that no relative path
  // exists, for instance between an absolute and a relative one.
  if (r.empty() || r == ".." || strings::HasPrefix(r, "../") || rel.is_absolute() || cleanPath == cleanBase) {
    return Unexpected(Errorf("path traversal detected: %s is not within %s", path, base));
  }
  // Replaced whole: a reader of the working folder never sees half a summary.
  if (auto st = files::WriteFileAtomic(cleanPath, data, kWorkingFileMode); !st) {
    return Unexpected(Errorf("write file: %w", st.error()));
  }
  return OkStatus();
}

// Only the logged message goes through redaction; the caller receives the error unchanged.
Result<api::PreparedMetadata> Service::Prepare(const Context& ctx, api::Request req) {
  auto out = prepare(ctx, req);
  if (!out) logger_->Warnf("metadata: preparation blocked err=%s", redaction::RedactValue(out.error().Message()));
  return out;
}

// ErrNotFound from the repository is a normal answer for a new release and lets the run go on,
// while any other repository error ends it. Cancellation is checked at the start, before the
// export and before the final save.
Result<api::PreparedMetadata> Service::prepare(const Context& ctx, const api::Request& req) {
  if (ctx.Done()) return Unexpected(canceledError(ctx));
  logger_->Debugf("metadata: preparing metadata for %d paths", req.Paths.size());
  if (req.Paths.empty()) return Unexpected(ErrInvalidInput);
  if (!repo_) return Unexpected(errors::New("metadata: repository not configured"));

  // The first path is the primary one and decides what the record describes; the others are only
  // carried along in Paths.
  std::string_view first = strings::TrimSpace(req.Paths.front());
  if (first.empty()) return Unexpected(Errorf("metadata: empty primary path: %w", ErrInvalidInput));
  auto primary = filesystem::AbsolutePath(first);
  if (!primary) return Unexpected(Errorf("metadata: resolve path: %w", primary.error()));
  std::string releasePath = *primary;
  logger_->Debugf("metadata: primary path resolved to %s", releasePath);

  // Keeps the first occurrence of each absolute path in request order, so the primary stays in
  // front: "/a", " /a " and "/b" give /a and /b. One blank entry refuses the whole request instead
  // of being skipped.
  std::vector<std::string> normalized;
  for (const auto& p : req.Paths) {
    std::string_view t = strings::TrimSpace(p);
    if (t.empty()) return Unexpected(Errorf("metadata: empty path: %w", ErrInvalidInput));
    auto abs = filesystem::AbsolutePath(t);
    if (!abs) return Unexpected(Errorf("metadata: resolve path: %w", abs.error()));
    if (std::find(normalized.begin(), normalized.end(), *abs) != normalized.end()) continue;
    normalized.push_back(*abs);
    logger_->Tracef("metadata: normalized path %s", *abs);
  }

  api::PreparedMetadata meta;
  meta.SourcePath = releasePath;
  meta.SourceLookupURL = std::string(strings::TrimSpace(req.SourceLookupURL));
  meta.Paths = normalized;
  meta.Mode = req.Mode;
  meta.Trackers = req.Trackers;
  meta.TrackersRemove = req.TrackersRemove;
  meta.Options = req.Options;
  meta.TrackerIDs = cloneTrackerIDs(req.TrackerIDOverrides).value_or(std::map<std::string, std::string>{});
  meta.DescriptionOverride = std::string(strings::TrimSpace(req.DescriptionOverrideRaw));
  meta.MetadataOverrides = req.MetadataOverrides;
  meta.TrackerConfigOverrides = req.TrackerConfigOverrides;
  meta.TrackerSiteOverrides = req.TrackerSiteOverrides;
  meta.ClientOverrides = req.ClientOverrides;
  meta.ImageHostOverrides = req.ImageHostOverrides;
  meta.TorrentOverrides = req.TorrentOverrides;
  meta.ExternalIDOverrides = req.ExternalIDOverrides;
  meta.ReleaseNameOverrides = req.ReleaseNameOverrides;
  meta.ScreenshotOverrides = normalizeScreenshotOverrides(req.ScreenshotOverrides);

  applyTorrentOverridesToPreparedMeta(&meta);
  applySourceLookupOverride(&meta);
  // Parsed early because the disc and episode steps below receive the record with its Release; it
  // is parsed again once the path is final.
  meta.Release = ParseReleaseInfo(releasePath);

  auto disc = filesystem::DetectDiscType(ctx, releasePath);
  if (!disc) return Unexpected(Errorf("metadata: detect disc: %w", disc.error()));
  meta.DiscType = *disc;
  if (!meta.DiscType.empty()) logger_->Debugf("metadata: detected disc type %s", meta.DiscType);

  if (meta.DiscType == api::kDiscTypeBDMV) {
    POMEX_RETURN_IF_ERROR(applyBDMVStep(ctx, req, releasePath, meta));
  }
  // Runs only when no disc was detected. For a disc type other than BDMV, neither this branch nor
  // the one above fills in video files.
  if (meta.DiscType.empty()) {
    auto videos = filesystem::CollectVideoFiles(ctx, releasePath, false);
    if (!videos) return Unexpected(Errorf("metadata: collect video files: %w", videos.error()));
    meta.VideoPath = videos->Primary;
    meta.FileList = videos->Files;
    logger_->Debugf("metadata: collected %d video files", meta.FileList.size());
  }

  // The first pass works on the path as given and comes before the collapse decision, which is
  // handed the resulting record.
  applySeasonEpisodeMetadata(&meta, logger_.get(), seasonep::Extract(releasePath, meta));
  // From here on the video file stands in for the folder, so overrides, stored rows and the saved
  // row are all keyed by the file's path. The season, episode, date and pack fields are cleared
  // first, because values read from the folder could otherwise survive when the file name yields
  // none; then extraction runs again on the new path.
  if (shouldCollapseCLIFolderToVideo(releasePath, meta)) {
    std::string video = preferredCLIFolderVideo(releasePath, meta);
    meta.VideoPath = video;
    releasePath = std::string(strings::TrimSpace(video));
    meta.SourcePath = releasePath;
    meta.Paths = {releasePath};
    meta.FileList = {releasePath};
    meta.SeasonInt = meta.EpisodeInt = 0;
    meta.SeasonStr.clear();
    meta.EpisodeStr.clear();
    meta.DailyEpisodeDate.clear();
    meta.TVPack = false;
    meta.Release.Season = meta.Release.Episode = 0;
    applySeasonEpisodeMetadata(&meta, logger_.get(), seasonep::Extract(releasePath, meta));
    logger_->Debugf("metadata: collapsed CLI folder input to video file %s", releasePath);
  }
  // Replaces the whole Release, including anything the steps above wrote into it, so changes meant
  // to last must come after this line.
  meta.Release = ParseReleaseInfo(releasePath);

  // Must follow the collapse, since the lookup uses the final path.
  api::ReleaseNameOverrides stored;
  if (auto got = repo_->GetReleaseNameOverrides(ctx, releasePath)) {
    stored = *got;
  } else if (!errors::Is(got.error(), ErrNotFound)) {
    return Unexpected(Errorf("metadata: release overrides lookup: %w", got.error()));
  }
  meta.ReleaseNameOverrides = mergeReleaseNameOverrides(stored, req.ReleaseNameOverrides);
  // What is saved is the merged set, not just the request's part. A request without overrides only
  // reads, leaving the stored ones untouched.
  if (hasReleaseNameOverrides(req.ReleaseNameOverrides)) {
    if (auto st = repo_->SaveReleaseNameOverrides(ctx, releasePath, meta.ReleaseNameOverrides); !st) {
      return Unexpected(Errorf("metadata: release overrides persist: %w", st.error()));
    }
  }

  // The size, like the disc type and file list, is put into the record before it is compared with
  // the stored row.
  auto size = filesystem::SourceSize(ctx, releasePath, meta.DiscType, meta.FileList, meta.VideoPath);
  if (!size) return Unexpected(Errorf("metadata: source size: %w", size.error()));
  meta.SourceSize = *size;
  logger_->Debugf("metadata: source size %d bytes", meta.SourceSize);

  // StoredUpdatedAt is taken from any row found, but the info hash only from one whose fingerprint
  // matches. On a mismatch the old hash is not picked up here, so the row saved at the end does
  // not carry it over to changed content.
  if (auto row = repo_->GetByPath(ctx, releasePath)) {
    meta.StoredUpdatedAt = row->UpdatedAt;
    if (metadataFingerprintMatches(releasePath, meta, *row)) {
      meta.StoredDataFresh = true;
      meta.StoredInfoHash = std::string(strings::TrimSpace(row->InfoHash));
      logger_->Debugf("metadata: reusing stored metadata snapshot for %s", releasePath);
    } else {
      logger_->Debugf("metadata: stored metadata stale for %s; recomputing", releasePath);
    }
  } else if (!errors::Is(row.error(), ErrNotFound)) {
    return Unexpected(Errorf("metadata: lookup: %w", row.error()));
  }
  // Stored ids and provider records are loaded only for unchanged content; having none stored is
  // not an error.
  if (meta.StoredDataFresh) {
    if (auto ids = repo_->GetExternalIDs(ctx, releasePath)) {
      meta.ExternalIDs = *ids;
    } else if (!errors::Is(ids.error(), ErrNotFound)) {
      return Unexpected(Errorf("metadata: external ids lookup: %w", ids.error()));
    }
    if (auto em = repo_->GetExternalMetadata(ctx, releasePath)) {
      meta.ExternalMetadata = *em;
    } else if (!errors::Is(em.error(), ErrNotFound)) {
      return Unexpected(Errorf("metadata: external metadata lookup: %w", em.error()));
    }
  }

  // A reference, not a copy: the Source and Type that a tag override sets further down are visible
  // through r as well.
  const api::ReleaseInfo& r = meta.Release;
  if (r != api::ReleaseInfo{}) {
    logger_->Debugf(
        "metadata: release parsed category=%q type=%q artist=%q title=%q subtitle=%q alt=%q year=%d month=%d day=%d "
        "source=%q resolution=%q codec=%v audio=%v hdr=%v ext=%q language=%v site=%q genre=%q channels=%q "
        "collection=%q region=%q size=%q group=%q disc=%q",
        r.Category, r.Type, r.Artist, r.Title, r.Subtitle, r.Alt, r.Year, r.Month, r.Day, r.Source, r.Resolution,
        r.Codec, r.Audio, r.HDR, r.Ext, r.Language, r.Site, r.Genre, r.Channels, r.Collection, r.Region, r.Size,
        r.Group, r.Disc);
    if (!r.Edition.empty() || !r.Other.empty()) {
      logger_->Tracef("metadata: release editions=%v other=%v", r.Edition, r.Other);
    }
    if (!r.Cut.empty()) logger_->Tracef("metadata: release cuts=%v", r.Cut);
  }
  // Group ABC gives the tag -ABC. It has to be set before the tag overrides, which take the tag as
  // input.
  if (!meta.Release.Group.empty()) meta.Tag = "-" + meta.Release.Group;
  if (ctx.Done()) return Unexpected(canceledError(ctx));

  // The exporter is given a tmp folder under the data root, and its failure ends the run before
  // the metadata row is written.
  if (mi_) {
    auto tmpRoot = paths::Subdir(cfg_.MainSettings.DBPath, "tmp");
    if (!tmpRoot) return Unexpected(Errorf("metadata: tmp dir: %w", tmpRoot.error()));
    darodirar::Request mreq{meta.SourcePath, meta.DiscType, meta.VideoPath, *tmpRoot, meta.Release};
    auto res = mi_->Export(ctx, mreq);
    if (!res) return Unexpected(Errorf("metadata: darodirar: %w", res.error()));
    meta.DarodIrarJSONPath = res->JSONPath;
    meta.DarodIrarTextPath = res->TextPath;
    meta.DVDIFOPath = res->IFOPath;
    meta.DVDIFOReadFrom = res->IFOReadFrom;
    meta.DVDVOBPath = res->VOBPath;
    meta.DVDVOBSet = res->VOBSet;
    meta.DVDVOBDarodIrarJSON = res->VOBJSON;
    meta.DVDVOBDarodIrarText = res->VOBText;
    // The result paths are copied into the record first because extractDVDDarodIrar is given that
    // record.
    if (strings::EqualFold(meta.DiscType, api::kDiscTypeDVD)) {
      api::DVDDarodIrar dvd = extractDVDDarodIrar(meta);
      dvd.SourcePath = meta.SourcePath;
      dvd.IFOPath = res->IFOPath;
      dvd.VOBPath = res->VOBPath;
      dvd.VOBSet = res->VOBSet;
      dvd.DarodIrarJSON = meta.DarodIrarJSONPath;
      dvd.DarodIrarText = meta.DarodIrarTextPath;
      // Prefers the text report and falls back to JSON when the text is blank. The view points
      // into res, so it is turned into a string of its own for the stored DVD data.
      std::string_view raw = strings::TrimSpace(res->VOBText);
      if (raw.empty()) raw = strings::TrimSpace(res->VOBJSON);
      dvd.VOBDarodIrarRaw = std::string(raw);
      dvd.UpdatedAt = Time::Now().UTC();
      if (auto st = repo_->SaveDVDDarodIrar(ctx, dvd); !st) {
        return Unexpected(Errorf("metadata: persist dvd darodirar: %w", st.error()));
      }
    }
  }

  // A failure here is not an error: the tag made from the group simply stays. Blank override
  // fields keep the parsed values, and PersonalRelease can only be switched on, never off.
  if (!tagsPath_.empty()) {
    if (auto tagged = ApplyTagOverrides(releasePath, meta.Tag, tagsPath_)) {
      meta.Tag = tagged->Tag;
      meta.TagOverride = tagged->Override;
      if (tagged->Override) {
        const api::TagOverride& o = *tagged->Override;
        logger_->Debugf("metadata: tag override applied");
        if (!strings::TrimSpace(o.Source).empty()) meta.Release.Source = o.Source;
        if (!strings::TrimSpace(o.Type).empty()) meta.Release.Type = o.Type;
        if (!strings::TrimSpace(o.Template).empty()) meta.DescriptionTemplate = o.Template;
        if (o.PersonalRelease) meta.PersonalRelease = true;
      }
    }
  }
  if (ctx.Done()) return Unexpected(canceledError(ctx));

  // A row is written even when the stored one was fresh, which renews UpdatedAt; the returned
  // record keeps the earlier time in StoredUpdatedAt.
  api::FileMetadata row;
  row.Path = releasePath;
  row.InfoHash = meta.StoredInfoHash;
  row.UpdatedAt = Time::Now().UTC();
  row.DiscType = meta.DiscType;
  row.VideoPath = meta.VideoPath;
  row.FileList = meta.FileList;
  row.SourceSize = meta.SourceSize;
  // Only the row gets the normalized category; the record's Release keeps it as parsed.
  row.Category = api::Category(api::NormalizeCategory(r.Category));
  row.Type = meta.Release.Type;
  row.Artist = r.Artist;
  row.Title = r.Title;
  row.Subtitle = r.Subtitle;
  row.Alt = r.Alt;
  row.Year = r.Year;
  row.Month = r.Month;
  row.Day = r.Day;
  row.Source = meta.Release.Source;
  row.Resolution = r.Resolution;
  row.Codec = r.Codec;
  row.Audio = r.Audio;
  row.HDR = r.HDR;
  row.Ext = r.Ext;
  row.Language = r.Language;
  row.Site = r.Site;
  row.Genre = r.Genre;
  row.Channels = r.Channels;
  row.Collection = r.Collection;
  row.Region = r.Region;
  row.Size = r.Size;
  row.Group = r.Group;
  row.Disc = r.Disc;
  row.Edition = r.Edition;
  row.Other = r.Other;
  row.Cut = r.Cut;
  // A failed save fails the whole call, so a returned record has its row stored.
  if (auto st = repo_->Save(ctx, row); !st) return Unexpected(Errorf("metadata: persist: %w", st.error()));
  logger_->Debugf("metadata: persisted metadata for %s", releasePath);
  return meta;
}

}  // namespace pomex::metadata
