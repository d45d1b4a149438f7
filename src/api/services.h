// The interfaces through which the services reach each other, the set the core holds and the
// core's own interface.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/repository.h"
#include "api/request.h"
#include "api/results.h"
#include "api/screenshots.h"
#include "api/stored_records.h"
#include "base/context.h"
#include "base/error.h"

namespace pomex::api {

// The settings root; the core refuses to be built when Validate fails.
class Config {
 public:
  virtual ~Config();
  virtual Status Validate() const = 0;
};

class MetadataService {
 public:
  virtual ~MetadataService();
  virtual pomex::Result<PreparedMetadata> ApplyArrData(const Context& ctx, PreparedMetadata meta) = 0;
  virtual pomex::Result<PreparedMetadata> ApplyMediaDetails(const Context& ctx, PreparedMetadata meta) = 0;
  virtual pomex::Result<PreparedMetadata> ApplyDarodIrarIDs(const Context& ctx, PreparedMetadata meta) = 0;
  virtual pomex::Result<PreparedMetadata> ApplyTrackerClaims(const Context& ctx, PreparedMetadata meta) = 0;
  virtual pomex::Result<PreparedMetadata> EnrichTrackerData(const Context& ctx, PreparedMetadata meta) = 0;
  // May fail with a BDMVRescanRequiredError.
  virtual pomex::Result<PreparedMetadata> Prepare(const Context& ctx, Request req) = 0;
  virtual pomex::Result<PreparedMetadata> RefreshPreparedMetadata(const Context& ctx, PreparedMetadata meta) = 0;
  virtual pomex::Result<PreparedMetadata> ResolveExternalIDs(const Context& ctx, PreparedMetadata meta) = 0;
};

class TrackerService {
 public:
  virtual ~TrackerService();
  virtual pomex::Result<PreparationPreview> BuildPreparation(const Context& ctx, PreparedMetadata meta,
                                                             std::vector<std::string> trackers) = 0;
  virtual pomex::Result<std::vector<TrackerDryRunEntry>> BuildUploadDryRun(const Context& ctx, PreparedMetadata meta,
                                                                           std::vector<std::string> trackers) = 0;
  virtual pomex::Result<UploadSummary> Upload(const Context& ctx, PreparedMetadata meta) = 0;
};

class TorrentService {
 public:
  virtual ~TorrentService();
  virtual pomex::Result<TorrentResult> Create(const Context& ctx, PreparedMetadata meta) = 0;
};

class ClientService {
 public:
  virtual ~ClientService();
  // The answers of the clients the torrent went to; an error when one of them refused it.
  virtual pomex::Result<InjectResult> Inject(const Context& ctx, PreparedMetadata meta, TorrentResult torrent) = 0;
  virtual pomex::Result<ClientSearchResult> SearchPathedTorrents(const Context& ctx, PreparedMetadata meta) = 0;
};

class FilesystemService {
 public:
  virtual ~FilesystemService();
  virtual pomex::Result<std::vector<std::string>> ValidatePaths(const Context& ctx,
                                                                std::vector<std::string> paths) = 0;
};

class DupeService {
 public:
  virtual ~DupeService();
  virtual pomex::Result<DupeCheckSummary> Check(const Context& ctx, PreparedMetadata meta,
                                                std::vector<std::string> trackers) = 0;
};

class TrackerAuthService {
 public:
  virtual ~TrackerAuthService();
  virtual pomex::Result<std::vector<TrackerAuthCapability>> Capabilities(const Context& ctx) = 0;
  virtual pomex::Result<std::vector<TrackerAuthStatus>> ValidateMany(const Context& ctx,
                                                                     std::vector<std::string> trackers) = 0;
};

class ScreenshotService {
 public:
  virtual ~ScreenshotService();
  virtual pomex::Result<ScreenshotResult> Capture(const Context& ctx, PreparedMetadata meta,
                                                  std::vector<ScreenshotSelection> selections,
                                                  ScreenshotPurpose purpose) = 0;
  virtual Status Delete(const Context& ctx, PreparedMetadata meta, std::string imagePath) = 0;
  virtual pomex::Result<ScreenshotPlan> Plan(const Context& ctx, PreparedMetadata meta, int64_t count) = 0;
  virtual pomex::Result<ScreenshotPreview> PreviewFrame(const Context& ctx, PreparedMetadata meta,
                                                        double seconds) = 0;
  virtual Status SaveFinalSelections(const Context& ctx, PreparedMetadata meta,
                                     std::vector<ScreenshotImage> images) = 0;
};

// The menu count the core passes when the "max_menu_items" setting is 0.
inline constexpr int64_t kDefaultMaxMenuItems = 6;

class DVDMenuService {
 public:
  virtual ~DVDMenuService();
  virtual pomex::Result<DVDMenuEngineInfo> Capability(const Context& ctx) = 0;
  virtual pomex::Result<DVDMenuCaptureResult> Capture(const Context& ctx, PreparedMetadata meta,
                                                      int64_t maxItems) = 0;
  virtual Status Delete(const Context& ctx, PreparedMetadata meta, std::string imagePath) = 0;
  virtual pomex::Result<std::vector<ScreenshotImage>> List(const Context& ctx, PreparedMetadata meta) = 0;
};

// A failed capability query that still carries what the engine reported (missing FFmpeg
// options, the renderer that capture falls back to). The menu service answers it so the reason
// reaches the user through the core; any other error counts as a query that learnt nothing.
class DVDMenuCapabilityError final : public ErrorNode {
 public:
  DVDMenuCapabilityError(Error cause, DVDMenuEngineInfo info) : Cause(std::move(cause)), Info(std::move(info)) {}
  std::string Message() const override { return Cause.Message(); }
  std::vector<Error> Unwrap() const override { return {Cause}; }

  Error Cause;
  DVDMenuEngineInfo Info;
};

// The core implements it; the shell asks it to fill the application information.
class DVDMenuCapabilityProvider {
 public:
  virtual ~DVDMenuCapabilityProvider();
  virtual pomex::Result<DVDMenuEngineInfo> DVDMenuCapability(const Context& ctx) = 0;
};

// A host and scope the trackers of a release take their images from ("global" or "tracker:<ID>").
struct ImageHostPlace {
  std::string Host;
  std::string UsageScope;
};

class ImageHostingService {
 public:
  virtual ~ImageHostingService();
  // The release's pictures, each with its link on the first of these places holding its bytes
  // (on any place when none is named).
  virtual pomex::Result<std::vector<ScreenshotImage>> ListCandidates(const Context& ctx, PreparedMetadata meta,
                                                                      std::vector<ImageHostPlace> places) = 0;
  // The host is compared trimmed and in lower case; a blank scope means "global".
  virtual pomex::Result<std::vector<UploadedImageLink>> Upload(const Context& ctx, PreparedMetadata meta,
                                                               std::string host, std::string usageScope,
                                                               std::vector<ScreenshotImage> images) = 0;
};

// The services the core holds; the core builds the ones left empty.
struct ServiceSet {
  std::shared_ptr<MetadataService> Metadata;
  std::shared_ptr<TrackerService> Trackers;
  std::shared_ptr<TorrentService> Torrents;
  std::shared_ptr<ClientService> Clients;
  std::shared_ptr<FilesystemService> Filesystem;
  std::shared_ptr<DupeService> Dupes;
  std::shared_ptr<TrackerAuthService> TrackerAuth;
  std::shared_ptr<ScreenshotService> Screenshots;
  std::shared_ptr<DVDMenuService> DVDMenus;
  std::shared_ptr<ImageHostingService> Images;
};

// The orchestration core as the desktop shell calls it.
class Core {
 public:
  virtual ~Core();
  virtual pomex::Result<UploadReview> BuildUploadReview(const Context& ctx, Request req) = 0;
  virtual pomex::Result<DVDMenuCaptureResult> CaptureDVDMenus(const Context& ctx, Request req) = 0;
  virtual pomex::Result<DupeCheckSummary> CheckDupes(const Context& ctx, Request req) = 0;
  virtual Status Close() = 0;
  // The number of releases deleted.
  virtual pomex::Result<int64_t> DeleteAllHistoryReleases(const Context& ctx) = 0;
  virtual Status DeleteDVDMenuScreenshot(const Context& ctx, Request req, std::string imagePath) = 0;
  virtual Status DeleteHistoryRelease(const Context& ctx, std::string sourcePath) = 0;
  virtual Status DeleteScreenshot(const Context& ctx, Request req, std::string imagePath) = 0;
  virtual Status DeleteTrackerImageURL(const Context& ctx, Request req, std::string imageURL) = 0;
  virtual Status DeleteUploadedImage(const Context& ctx, Request req, std::string imagePath, std::string host) = 0;
  virtual pomex::Result<PlaylistListing> DiscoverPlaylists(const Context& ctx, std::string sourcePath) = 0;
  virtual pomex::Result<DescriptionBuilderGroup> FetchDescriptionBuilderGroupPreview(const Context& ctx,
                                                                                     Request req) = 0;
  virtual pomex::Result<DescriptionBuilderPreview> FetchDescriptionBuilderPreview(const Context& ctx,
                                                                                  Request req) = 0;
  virtual pomex::Result<MetadataPreview> FetchMetadataPreview(const Context& ctx, Request req) = 0;
  virtual pomex::Result<PreparationPreview> FetchPreparationPreview(const Context& ctx, Request req) = 0;
  virtual pomex::Result<ScreenshotPlan> FetchScreenshotPlan(const Context& ctx, Request req) = 0;
  virtual pomex::Result<TrackerDryRunPreview> FetchTrackerDryRunPreview(const Context& ctx, Request req) = 0;
  virtual pomex::Result<ScreenshotResult> GenerateScreenshots(const Context& ctx, Request req,
                                                              std::vector<ScreenshotSelection> selections,
                                                              ScreenshotPurpose purpose) = 0;
  virtual pomex::Result<HistoryOverview> GetHistoryOverview(const Context& ctx, std::string sourcePath) = 0;
  virtual Status ImportMenuImages(const Context& ctx, Request req, std::vector<std::string> imagePaths) = 0;
  virtual pomex::Result<std::vector<ScreenshotImage>> ListDVDMenuScreenshots(const Context& ctx, Request req) = 0;
  virtual pomex::Result<std::vector<HistoryEntry>> ListHistory(const Context& ctx) = 0;
  virtual pomex::Result<std::vector<ScreenshotImage>> ListUploadCandidates(const Context& ctx, Request req) = 0;
  virtual pomex::Result<std::vector<UploadedImageLink>> ListUploadedImages(const Context& ctx, Request req) = 0;
  virtual pomex::Result<PlaylistSelection> LoadPlaylistSelection(const Context& ctx, std::string sourcePath) = 0;
  virtual pomex::Result<ScreenshotPreview> PreviewScreenshotFrame(const Context& ctx, Request req,
                                                                  double seconds) = 0;
  // BBCode to sanitised HTML.
  virtual pomex::Result<std::string> RenderDescription(const Context& ctx, std::string bbcode) = 0;
  virtual pomex::Result<api::Result> RunUpload(const Context& ctx, Request req) = 0;
  virtual pomex::Result<api::Result> RunUploadPrepared(const Context& ctx, Request req) = 0;
  // req carries DescriptionOverrideGroup.
  virtual pomex::Result<DescriptionBuilderGroup> SaveDescriptionOverride(const Context& ctx, Request req,
                                                                         std::string description) = 0;
  virtual Status SaveFinalScreenshotSelections(const Context& ctx, Request req,
                                               std::vector<ScreenshotImage> images) = 0;
  virtual Status SavePlaylistSelection(const Context& ctx, std::string sourcePath,
                                       std::vector<std::string> playlists, bool useAll) = 0;
  // req carries Trackers.
  virtual pomex::Result<UploadImagesResult> UploadImages(const Context& ctx, Request req, std::string host,
                                                         std::vector<ScreenshotImage> images) = 0;
};

// Offered by a core that caches prepared records for the front end.
class PreparedMetaExporter {
 public:
  virtual ~PreparedMetaExporter();
  // The cached record of the request's release and whether there was one.
  virtual pomex::Result<std::pair<PreparedMetadata, bool>> ExportGUICachedPreparedMeta(const Context& ctx,
                                                                                       const Request& req) = 0;
};

// Taken by a core that can be seeded with a prepared record (a run core from the main one).
class PreparedMetaImporter {
 public:
  virtual ~PreparedMetaImporter();
  virtual Status ImportPreparedMetadataForGUI(const Context& ctx, const Request& req,
                                              const PreparedMetadata& meta) = 0;
};

// What a carry of prepared records did: how many releases the core carried from held a record
// of, and for how many of them the next core now holds that record or one made later.
struct PreparedRecordCarry {
  size_t held = 0;
  size_t kept = 0;
  bool all() const { return kept == held; }
};

// Offered by a core whose prepared records can move to the core that replaces it: a settings
// save builds a new core, and the releases prepared on the old one stay prepared.
class PreparedRecordCarrier {
 public:
  virtual ~PreparedRecordCarrier();
  // Copies each of this core's prepared records into next unless next holds a record of that
  // release made later. A core of another kind takes none. Without withDescriptions the
  // descriptions built for a record stay behind: the settings they were built under changed.
  virtual PreparedRecordCarry CarryPreparedRecordsTo(PreparedRecordCarrier& next, bool withDescriptions) const = 0;
  // How many releases this core holds a prepared record of.
  virtual size_t PreparedRecordsHeld() const = 0;
};

// A release's last prepared record of this run as the metadata step shows it, with the id
// overrides it was made with (the later steps find the record under them).
struct CachedMetadataPreview {
  MetadataPreview Preview;
  api::ExternalIDOverrides ExternalIDOverrides;
};

// Offered by a core that keeps the prepared records of this run: a reopened release gets its
// preview back without anything looked up again.
class cachedMetadataPreviewReader {
 public:
  virtual ~cachedMetadataPreviewReader();
  // Nothing when this run holds no record of the release.
  virtual pomex::Result<std::optional<CachedMetadataPreview>> CachedMetadataPreviewOf(const Context& ctx,
                                                                                      std::string sourcePath) = 0;
  // The rule failures of trackers chosen since the release's record was made, whose rules it never
  // ran: found now on that record as a dry run finds them without asking a site. Keyed by
  // upper-case id, failing trackers only; empty when no record is held.
  virtual pomex::Result<std::map<std::string, std::vector<RuleFailure>>> RuleFailuresOfTrackersChosenSince(
      const Context& ctx, std::string sourcePath, const std::vector<std::string>& trackers);
};

// Offered by a core that lets the user pick one of the Blu-ray release candidates of a release
// it has previewed; answers with the refreshed preview.
class blurayCandidateSelector {
 public:
  virtual ~blurayCandidateSelector();
  virtual pomex::Result<MetadataPreview> SelectBlurayCandidate(const Context& ctx, std::string sourcePath,
                                                               std::string releaseID) = 0;
};

}  // namespace pomex::api
