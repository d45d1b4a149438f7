// The metadata service: turns a release path into the prepared-metadata record and identifies the
// release at the metadata providers and the user's Sonarr and Radarr.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/repository.h"
#include "api/services.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "discparse/bdinfo.h"
#include "filesystem/playlist.h"
#include "metadata/clients.h"
#include "metadata/darodirar/bridge.h"

namespace pomex::metadata {

// The scene-release facts the scene detector finds.
struct SceneResult {
  bool IsScene = false;
  std::string SceneName;
  int64_t TMDBID = 0;
  int64_t IMDBID = 0;
  int64_t TVDBID = 0;
  int64_t TVmazeID = 0;
  int64_t MALID = 0;
  std::string Service;
  std::string ServiceLongName;
  std::string NFOPath;
  bool NFONew = false;
  bool Renamed = false;
  std::string RenamedReason;
};

class TrackerDataLookup;

class SceneDetector {
 public:
  virtual ~SceneDetector();
  virtual Result<SceneResult> Detect(const Context& ctx, const api::PreparedMetadata& meta) = 0;
};

// The Blu-ray report service's operations, reached through function values so that a missing
// analyser answers "not implemented" and tests can stand in.
struct BDInfoScanResult {
  std::string ReportPath;
  std::string ReportText;
};
using BDInfoExecuteForPlaylistFn =
    std::function<Result<std::string>(const Context&, const std::string& bdmvDir, const std::string& playlist,
                                      const std::string& reportFile, bool summaryOnly)>;
using BDInfoExecuteFullScanFn =
    std::function<Result<BDInfoScanResult>(const Context&, const std::string& bdmvDir, const std::string& outDir)>;
using BDInfoParseOutputFn = std::function<Result<api::AnyMap>(const std::string& reportFile)>;
using DiscoverPlaylistsFn =
    std::function<Result<std::vector<filesystem::PlaylistInfo>>(const Context&, std::string_view bdmvDir)>;
using ParseMPLSFn = std::function<Result<filesystem::ParsedPlaylist>(const std::string& path)>;

// The Blu-ray report service as the core hands it over: its three operations.
struct BDInfoService {
  BDInfoExecuteForPlaylistFn ExecuteForPlaylist;
  BDInfoExecuteFullScanFn ExecuteFullScan;
  BDInfoParseOutputFn ParseOutput;
};
// The analyser is not built yet: every operation answers ErrNotImplemented.
std::shared_ptr<BDInfoService> NewStandInBDInfoService();

class Service;
using Option = std::function<void(Service&)>;

Option WithTagsPathFromDB(std::string_view dbPath);
Option WithLogger(std::shared_ptr<api::Logger> logger);
Option WithSRRDBPaths(std::string_view dbPath);
Option WithConfig(const config::Config& cfg);
// A scene detector of the caller's; without one the settings decide whether srrDB is asked.
Option WithSceneDetector(std::shared_ptr<SceneDetector> detector);
// The srrDB API and download addresses of the detector the service builds (a loopback fake in
// tests); an empty one keeps the public address.
Option WithSRRDBEndpoints(std::string_view apiBase, std::string_view downloadBase);
// Asks the trackers about a release; by default the tracker-data client over the settings.
Option WithTrackerDataLookup(std::shared_ptr<TrackerDataLookup> lookup);
Option WithBDInfoService(std::shared_ptr<BDInfoService> bdinfo);
// Seams for tests and for the composition root.
Option WithExporter(std::shared_ptr<darodirar::Exporter> exporter);
Option WithTMDBClient(std::shared_ptr<TMDBClient> client);
Option WithAniListClient(std::shared_ptr<AniListClient> client);
Option WithIMDBClient(std::shared_ptr<IMDBClient> client);
Option WithTVDBClient(std::shared_ptr<TVDBClient> client);
Option WithTVmazeClient(std::shared_ptr<TVmazeClient> client);
Option WithSonarrClient(std::shared_ptr<ArrLookupClient> client);
Option WithRadarrClient(std::shared_ptr<ArrLookupClient> client);
Option WithBluraySiteClient(std::shared_ptr<BluraySiteClient> client);
// The scene-numbering client the TV episode step uses; by default a new one per call.
Option WithTheXEMClient(std::shared_ptr<TheXEMClient> client);
Option WithPlaylistFunctions(DiscoverPlaylistsFn discover, ParseMPLSFn parse);
// The per-request limit of the Sonarr and Radarr clients the service makes.
Option WithArrRequestTimeout(std::chrono::milliseconds timeout);

// Sonarr and Radarr requests end after this long, like the other providers' requests.
inline constexpr std::chrono::seconds kArrRequestTimeout{15};

// No lock guards the record: Prepare only reads its fields. The provider clients are made on
// first use under clientsMu_ and shared afterwards.
class Service final : public api::MetadataService {
 public:
  explicit Service(std::shared_ptr<api::MetadataRepository> repo);

  Result<api::PreparedMetadata> ApplyArrData(const Context& ctx, api::PreparedMetadata meta) override;
  Result<api::PreparedMetadata> ApplyMediaDetails(const Context& ctx, api::PreparedMetadata meta) override;
  Result<api::PreparedMetadata> ApplyDarodIrarIDs(const Context& ctx, api::PreparedMetadata meta) override;
  Result<api::PreparedMetadata> ApplyTrackerClaims(const Context& ctx, api::PreparedMetadata meta) override;
  Result<api::PreparedMetadata> EnrichTrackerData(const Context& ctx, api::PreparedMetadata meta) override;
  Result<api::PreparedMetadata> Prepare(const Context& ctx, api::Request req) override;
  Result<api::PreparedMetadata> RefreshPreparedMetadata(const Context& ctx, api::PreparedMetadata meta) override;
  Result<api::PreparedMetadata> ResolveExternalIDs(const Context& ctx, api::PreparedMetadata meta) override;

  const config::Config& cfg() const { return cfg_; }
  api::Logger& logger() const { return *logger_; }
  const std::string& tagsPath() const { return tagsPath_; }
  const std::string& cacheDir() const { return cacheDir_; }
  const std::string& nfoDir() const { return nfoDir_; }

  struct externalClients {
    std::shared_ptr<TMDBClient> tmdb;
    std::shared_ptr<AniListClient> anilist;
    std::shared_ptr<IMDBClient> imdb;
    std::shared_ptr<TVDBClient> tvdb;
    std::shared_ptr<TVmazeClient> tvmaze;
  };
  externalClients ensureExternalClients();

  // Season, episode, air date and episode texts of a TV release from the providers in a fixed
  // order; ids and records may change in place. Never fails.
  api::PreparedMetadata applyTVEpisodeMetadata(const Context& ctx, api::ExternalIDs* ids,
                                               api::ExternalMetadata* records, TMDBClient* tmdb, TVDBClient* tvdb,
                                               api::PreparedMetadata meta, TVmazeClient* tvmaze);

  // The Blu-ray release-site step of the media details: looks the disc release up (or reuses
  // the stored result for the same title), stores it, and copies the selected release's region
  // and publisher into the record. summary is the first selected playlist's, or null.
  Result<api::PreparedMetadata> applyBlurayMetadata(const Context& ctx, const discparse::BDInfo* summary,
                                                    api::PreparedMetadata meta);
  // Why the site is not asked for this record; "" when it may be.
  std::string blurayLookupSkipReason(const api::PreparedMetadata& meta) const;
  // Scene detection of the media details; the record unchanged without a detector. Only a
  // context error is returned.
  Result<api::PreparedMetadata> applySceneDetection(const Context& ctx, api::PreparedMetadata meta);
  Result<std::shared_ptr<ArrLookupClient>> ensureSonarrClient();
  Result<std::shared_ptr<ArrLookupClient>> ensureRadarrClient();

 private:
  friend Option WithTagsPathFromDB(std::string_view);
  friend Option WithLogger(std::shared_ptr<api::Logger>);
  friend Option WithSRRDBPaths(std::string_view);
  friend Option WithConfig(const config::Config&);
  friend Option WithSceneDetector(std::shared_ptr<SceneDetector>);
  friend Option WithSRRDBEndpoints(std::string_view, std::string_view);
  friend Option WithTrackerDataLookup(std::shared_ptr<TrackerDataLookup>);
  friend Option WithBDInfoService(std::shared_ptr<BDInfoService>);
  friend Option WithExporter(std::shared_ptr<darodirar::Exporter>);
  friend Option WithTMDBClient(std::shared_ptr<TMDBClient>);
  friend Option WithAniListClient(std::shared_ptr<AniListClient>);
  friend Option WithIMDBClient(std::shared_ptr<IMDBClient>);
  friend Option WithTVDBClient(std::shared_ptr<TVDBClient>);
  friend Option WithTVmazeClient(std::shared_ptr<TVmazeClient>);
  friend Option WithSonarrClient(std::shared_ptr<ArrLookupClient>);
  friend Option WithRadarrClient(std::shared_ptr<ArrLookupClient>);
  friend Option WithBluraySiteClient(std::shared_ptr<BluraySiteClient>);
  friend Option WithTheXEMClient(std::shared_ptr<TheXEMClient>);
  friend Option WithPlaylistFunctions(DiscoverPlaylistsFn, ParseMPLSFn);
  friend Option WithArrRequestTimeout(std::chrono::milliseconds);
  friend std::shared_ptr<Service> NewService(std::shared_ptr<api::MetadataRepository>, std::vector<Option>);

  Result<api::PreparedMetadata> prepare(const Context& ctx, const api::Request& req);
  Status applyBDMVStep(const Context& ctx, const api::Request& req, const std::string& releasePath,
                       api::PreparedMetadata& meta);
  // The words refusing the first of names (playlist files of bdmvDir) that the disc report leaves out.
  std::optional<std::string> playlistReportLeavesOut(const std::string& bdmvDir, const std::vector<std::string>& names);
  Result<std::pair<std::string, bool>> resolveOrCreateBDMVSummaries(const Context& ctx, const std::string& workDir,
                                                                    const std::string& bdmvDir, const api::Request& req,
                                                                    const std::vector<std::string>& selected);
  Result<std::pair<std::vector<std::string>, std::string>> extractM2TSFromPlaylist(
      const std::string& bdmvDir, const std::vector<std::string>& names);

  std::shared_ptr<api::MetadataRepository> repo_;
  std::string tagsPath_;
  std::shared_ptr<SceneDetector> scene_;
  std::shared_ptr<TrackerDataLookup> tracker_;
  std::shared_ptr<darodirar::Exporter> mi_;
  std::shared_ptr<BDInfoService> bdinfo_;
  std::shared_ptr<api::Logger> logger_;
  std::string cacheDir_;
  std::string nfoDir_;
  std::string srrdbBaseURL_;
  std::string srrdbDownloadURL_;
  config::Config cfg_;

  std::mutex clientsMu_;
  std::shared_ptr<TMDBClient> tmdb_;
  std::shared_ptr<AniListClient> anilist_;
  std::shared_ptr<IMDBClient> imdb_;
  std::shared_ptr<TVDBClient> tvdb_;
  std::shared_ptr<TVmazeClient> tvmaze_;
  std::shared_ptr<ArrLookupClient> sonarr_;
  std::shared_ptr<ArrLookupClient> radarr_;
  std::shared_ptr<BluraySiteClient> bluray_;
  std::shared_ptr<TheXEMClient> thexem_;

  std::chrono::milliseconds arrTimeout_ = kArrRequestTimeout;
  DiscoverPlaylistsFn discoverPlaylists_;
  ParseMPLSFn parseMPLS_;
};

// Never fails. Options are applied in order; empty ones are skipped.
std::shared_ptr<Service> NewService(std::shared_ptr<api::MetadataRepository> repo, std::vector<Option> options = {});

// The tag-overrides file of the data root of dbPath; "" when the root cannot be had.
std::string resolveTagsPath(std::string_view dbPath);
// (<data root>/cache/srrdb, <data root>/nfo), created with mode 0700.
std::pair<std::string, std::string> resolveSRRDBPaths(std::string_view dbPath);

// The selected site release's region and publisher copied into the record.
api::PreparedMetadata applySelectedBlurayCandidate(api::PreparedMetadata meta);

bool sceneResultHasData(const SceneResult& r);
void applySceneResult(api::PreparedMetadata* meta, const SceneResult& r);
// Writes data to path with mode 0600, refusing a path outside base.
Status safeWriteFile(const std::string& base, const std::string& path, std::string_view data);

}  // namespace pomex::metadata
