// The orchestration core: holds the services and the repository, caches prepared records per
// release, and runs duplicate checks, prepared uploads, reviews and history operations.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/repository.h"
#include "api/request.h"
#include "api/results.h"
#include "api/services.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "config/config.h"
#include "core/cache_entry_internal.h"
#include "core/description_builder_internal.h"
#include "core/package_functions.h"
#include "core/service_factory.h"
#include "core/settings.h"

namespace pomex::core {

// What a core is built from.
struct CoreOptions {
  // Required; must be a SettingsConfig (the settings record).
  std::shared_ptr<const api::Config> Config;
  // NopLogger when absent.
  std::shared_ptr<api::Logger> Logger;
  // Services left empty are built by the constructor.
  api::ServiceSet Services;
  // When absent the constructor opens the database itself and owns it.
  std::shared_ptr<api::MetadataRepository> Repository;
  // The caller moves the legacy cookie files itself.
  bool SkipCookieMigration = false;
  // Required: builds what the options leave out and supplies the other packages' functions.
  std::shared_ptr<ServiceFactory> Factory;
};

class Core final : public api::Core,
                   public api::DVDMenuCapabilityProvider,
                   public api::PreparedMetaExporter,
                   public api::PreparedMetaImporter,
                   public api::PreparedRecordCarrier,
                   public api::blurayCandidateSelector,
                   public api::cachedMetadataPreviewReader {
 public:
  ~Core() override;

  // ---- upload ----
  Result<api::Result> RunUpload(const Context& ctx, api::Request req) override;
  Result<api::Result> RunUploadPrepared(const Context& ctx, api::Request req) override;

  // ---- duplicate check ----
  Result<api::DupeCheckSummary> CheckDupes(const Context& ctx, api::Request req) override;

  // ---- review ----
  Result<api::UploadReview> BuildUploadReview(const Context& ctx, api::Request req) override;

  // ---- playlists and descriptions ----
  Result<api::PlaylistListing> DiscoverPlaylists(const Context& ctx, std::string sourcePath) override;
  Status SavePlaylistSelection(const Context& ctx, std::string sourcePath, std::vector<std::string> playlists,
                               bool useAll) override;
  Result<api::PlaylistSelection> LoadPlaylistSelection(const Context& ctx, std::string sourcePath) override;
  Result<std::string> RenderDescription(const Context& ctx, std::string bbcode) override;
  Result<api::DescriptionBuilderGroup> SaveDescriptionOverride(const Context& ctx, api::Request req,
                                                               std::string description) override;

  // ---- history ----
  Result<std::vector<api::HistoryEntry>> ListHistory(const Context& ctx) override;
  Result<api::HistoryOverview> GetHistoryOverview(const Context& ctx, std::string sourcePath) override;
  Status DeleteHistoryRelease(const Context& ctx, std::string sourcePath) override;
  Result<int64_t> DeleteAllHistoryReleases(const Context& ctx) override;

  // ---- cache hand-over between cores ----
  // The cached record of the request's single release, or not found.
  Result<std::pair<api::PreparedMetadata, bool>> ExportGUICachedPreparedMeta(const Context& ctx,
                                                                             const api::Request& req) override;
  Status ImportPreparedMetadataForGUI(const Context& ctx, const api::Request& req,
                                      const api::PreparedMetadata& meta) override;
  api::PreparedRecordCarry CarryPreparedRecordsTo(api::PreparedRecordCarrier& next,
                                                  bool withDescriptions) const override;
  size_t PreparedRecordsHeld() const override;
  // The preview of the release's cached record, built again from it; nothing when there is none.
  Result<std::optional<api::CachedMetadataPreview>> CachedMetadataPreviewOf(const Context& ctx,
                                                                           std::string sourcePath) override;
  Result<std::map<std::string, std::vector<api::RuleFailure>>> RuleFailuresOfTrackersChosenSince(
      const Context& ctx, std::string sourcePath, const std::vector<std::string>& trackers) override;

  // ---- previews and media operations (their own files) ----
  Result<api::MetadataPreview> FetchMetadataPreview(const Context& ctx, api::Request req) override;
  Result<api::PreparationPreview> FetchPreparationPreview(const Context& ctx, api::Request req) override;
  Result<api::TrackerDryRunPreview> FetchTrackerDryRunPreview(const Context& ctx, api::Request req) override;
  Result<api::MetadataPreview> SelectBlurayCandidate(const Context& ctx, std::string sourcePath,
                                                     std::string releaseID) override;
  Result<api::DescriptionBuilderPreview> FetchDescriptionBuilderPreview(const Context& ctx,
                                                                        api::Request req) override;
  Result<api::DescriptionBuilderGroup> FetchDescriptionBuilderGroupPreview(const Context& ctx,
                                                                           api::Request req) override;
  Result<api::ScreenshotPlan> FetchScreenshotPlan(const Context& ctx, api::Request req) override;
  Result<api::ScreenshotResult> GenerateScreenshots(const Context& ctx, api::Request req,
                                                    std::vector<api::ScreenshotSelection> selections,
                                                    api::ScreenshotPurpose purpose) override;
  Result<api::ScreenshotPreview> PreviewScreenshotFrame(const Context& ctx, api::Request req,
                                                        double seconds) override;
  Status DeleteScreenshot(const Context& ctx, api::Request req, std::string imagePath) override;
  Status DeleteTrackerImageURL(const Context& ctx, api::Request req, std::string imageURL) override;
  Status SaveFinalScreenshotSelections(const Context& ctx, api::Request req,
                                       std::vector<api::ScreenshotImage> images) override;
  Status ImportMenuImages(const Context& ctx, api::Request req, std::vector<std::string> imagePaths) override;
  Result<std::vector<api::ScreenshotImage>> ListUploadCandidates(const Context& ctx, api::Request req) override;
  Result<std::vector<api::UploadedImageLink>> ListUploadedImages(const Context& ctx, api::Request req) override;
  Result<api::UploadImagesResult> UploadImages(const Context& ctx, api::Request req, std::string host,
                                               std::vector<api::ScreenshotImage> images) override;
  Status DeleteUploadedImage(const Context& ctx, api::Request req, std::string imagePath,
                             std::string host) override;
  Result<api::DVDMenuEngineInfo> DVDMenuCapability(const Context& ctx) override;
  Result<api::DVDMenuCaptureResult> CaptureDVDMenus(const Context& ctx, api::Request req) override;
  Result<std::vector<api::ScreenshotImage>> ListDVDMenuScreenshots(const Context& ctx, api::Request req) override;
  Status DeleteDVDMenuScreenshot(const Context& ctx, api::Request req, std::string imagePath) override;

  Status Close() override;

  // Read-only views for the shell and the tests.
  const config::Config& settings() const { return cfg_; }
  const api::ServiceSet& services() const { return services_; }
  const std::shared_ptr<api::MetadataRepository>& repository() const { return repo_; }
  bool ownsRepository() const { return ownsRepo_; }

  // ==== internal: the core's own steps, named as its operations call them. Only core and its
  // tests use them; everything outside goes through api::Core and the read-only views above. ====

  // ---- the cache ----
  void storeDupeCacheEntry(const std::string& sourcePath, const api::PreparedMetadata& meta,
                           const api::DupeCheckSummary& summary, const std::string& signature,
                           bool requestRefreshed,
                           internal::cachedRecordKind kind = internal::cachedRecordKind::inherit);
  void clearDupeCache(const std::string& sourcePath);
  // The cached record's description groups were built over the stored edits as they were.
  void dropCachedDescriptionGroups(const std::string& sourcePath);
  // A new playlist choice under selectionPath: the releases it belongs to (the path, and the disc
  // folder when it is a BDMV folder) lose their cached record and the media reports made before.
  void forgetPreparedDisc(const std::string& selectionPath);
  // The stored frames, final choice and image links of those releases, made of another choice.
  void forgetDiscMedia(const Context& ctx, const std::string& selectionPath);
  std::pair<api::PreparedMetadata, bool> getDupeCache(const std::string& sourcePath,
                                                      const std::string& signature) const;
  std::pair<internal::dupeCacheEntry, bool> getGUICachedMetaEntry(const std::string& sourcePath, const std::string& signature,
                                                        const api::ExternalIDOverrides& externalIDs) const;
  struct GUILookup {
    std::string signature;
    internal::dupeCacheEntry entry;
    bool found = false;
  };
  GUILookup lookupGUICachedMetaEntry(const std::string& sourcePath, const api::Request& req) const;
  // (record, found) or the error of applying the request.
  Result<std::pair<api::PreparedMetadata, bool>> resolveGUICachedPreparedMeta(const Context& ctx,
                                                                             const std::string& sourcePath,
                                                                             const api::Request& req);
  Result<std::string> resolveSinglePreparedMetaPath(const Context& ctx, const std::vector<std::string>& paths);

  // ---- request application ----
  Result<api::PreparedMetadata> applyRequestToCachedPreparedMeta(const Context& ctx, const api::PreparedMetadata& meta,
                                                                 const api::Request& req);
  Result<api::UploadOptions> applyDefaultOptions(api::UploadOptions opts) const;

  // ---- upload steps ----
  Result<int64_t> executePreparedUpload(const Context& ctx, const api::Request& req,
                                        const api::PreparedMetadata& cached);
  Status injectPreparedTorrent(const Context& ctx, const api::Request& req, const api::PreparedMetadata& meta,
                               const api::TorrentResult& torrent);
  Status injectCrossSeedTorrents(const Context& ctx, const api::Request& req, const api::PreparedMetadata& meta);
  Status persistPreparedInfoHash(const Context& ctx, const std::string& sourcePath, const std::string& infoHash);
  void recordUploadedWithWarnings(const std::string& tracker, int64_t recordID, const std::string& why);
  Status injectTrackerDryRunTorrents(const Context& ctx, const std::vector<api::TrackerDryRunEntry>& entries,
                                     const api::Request& req, const api::PreparedMetadata& meta,
                                     const api::TorrentResult& releaseTorrent);
  Result<std::vector<api::DescriptionBuilderGroup>> resolveCanonicalDescriptionGroups(
      const Context& ctx, const api::PreparedMetadata& meta, const api::Request& req);
  Result<api::Request> resolveDescriptionOverrideRequest(const Context& ctx, const api::Request& req);

  // ---- duplicate-check steps ----
  Result<api::DupeCheckSummary> checkGUIDupesWithAuth(const Context& ctx, const std::string& mode,
                                                      const std::vector<std::string>& trackers,
                                                      const api::PreparedMetadata& meta);
  struct Preflight {
    std::vector<std::string> ready;
    std::vector<api::DupeCheckResult> skipped;
  };
  Result<Preflight> preflightGUITrackerAuth(const Context& ctx, const std::vector<std::string>& trackers,
                                            const api::PreparedMetadata& meta);
  Status resetContentForExternalOverrides(const Context& ctx, const std::string& sourcePath,
                                          const api::ExternalIDOverrides& overrides);
  Result<bool> applyStoredTrackerData(const Context& ctx, api::PreparedMetadata* meta);
  Status runPathedSearch(const Context& ctx, api::PreparedMetadata* meta, const api::Request& prepReq, bool reset);

  // ---- previews: metadata, Blu-ray choice, preparation, dry run, description builder ----
  // Which pathed search the metadata preview runs (true: with apply); may take the stored hash.
  bool choosePathedSearchApply(api::PreparedMetadata* meta, bool storedApplied) const;
  // The cache entry of a path (trimmed, else the first whose key cleans to the cleaned path).
  std::optional<std::pair<std::string, internal::dupeCacheEntry>> findCacheEntryByPath(const std::string& path);
  Result<api::PreparedMetadata> prepareDryRunInjectionMeta(const std::string& tracker, const std::string& file,
                                                           const api::PreparedMetadata& meta);
  struct DescriptionBuilderRecord {
    api::PreparedMetadata meta;
    bool found = false;
    // Prepared afresh in "gui" mode: cached once its metadata is complete.
    bool fresh = false;
  };
  struct DescriptionBuilderRun {
    api::PreparedMetadata meta;
    std::vector<std::string> trackers;
    bool explicitlyEmpty = false;
    api::PreparationPreview preparation;
    Error prepareErr;
  };
  // The release's stored description edits with the trackers each was saved for.
  Result<std::vector<StoredDescriptionEdit>> storedDescriptionEditsOf(const Context& ctx, const std::string& path);
  // The edits a change of the release's ids dropped with its stored facts, as notes. They are
  // kept with the release, so that a settings save or a restart does not lose them, until the
  // user saves or resets an edit of the release.
  Result<std::vector<api::DescriptionEditNote>> droppedDescriptionEdits(const Context& ctx, const std::string& path);
  void forgetDroppedDescriptionEdits(const Context& ctx, const std::string& path);
  // Whether an id given differs from the one the release's stored facts were made with: the ids
  // stored, else those of the release's held record (true when there are neither); change says
  // which ("TMDB 603 → 550").
  Result<bool> externalIDsChangedFromStored(const Context& ctx, const std::string& path,
                                            const api::ExternalIDOverrides& overrides, std::string* change);
  // The ids the release's held prepared record was made with, the ids asked for over those found;
  // nullopt without a record.
  std::optional<api::ExternalIDs> heldRecordIDs(const std::string& path) const;
  // Validates the paths of a description-builder request after checking its services.
  Result<std::string> descriptionBuilderPath(const Context& ctx, const api::Request& req, bool logRequest);
  Result<DescriptionBuilderRecord> findDescriptionBuilderRecord(const Context& ctx, const std::string& path,
                                                                const api::Request& req, bool verbose);
  Result<api::PreparedMetadata> ensureDescriptionBuilderMetadata(const Context& ctx, const std::string& path,
                                                                 const std::vector<std::string>& trackers,
                                                                 const api::Request& req,
                                                                 const api::PreparedMetadata& meta,
                                                                 bool prepareOnly = false);
  void storeDescriptionBuilderPreparedCache(const std::string& path, const api::Request& req,
                                            const api::PreparedMetadata& meta);
  // Resolves the trackers, completes the metadata, caches a fresh record and asks for the
  // preparation; a failed preparation is returned in the run.
  Result<DescriptionBuilderRun> runDescriptionBuilder(const Context& ctx, const std::string& path,
                                                      const api::Request& req, DescriptionBuilderRecord record);

  // ---- release clean-up ----
  struct CleanupTargets {
    std::vector<std::string> files;
    std::set<std::string> dirs;
  };
  // Purges the rows of the release and of the stored releases inside it, then removes their
  // recorded image files and working folders inside tmp, cache and nfo.
  Status deleteStoredRelease(const Context& ctx, const std::string& sourcePath);
  Result<std::vector<std::string>> releaseCleanupPaths(const Context& ctx, const std::string& releasePath);
  Result<CleanupTargets> collectReleaseCleanupTargets(const Context& ctx, const std::string& path,
                                                      const std::string& tmpRoot);

  // ---- media operations: release resolution, menu images, image uploads ----
  struct MediaRelease {
    std::string path;
    api::PreparedMetadata meta;
    // A record was found in the cache or prepared; false only in "gui" mode without a preview.
    bool found = false;
    // The screen count the record stands for: the cached record's, or the completed options'.
    int64_t screens = 0;
  };
  // The request's single release and, with needRecord, its prepared record.
  Result<MediaRelease> resolveMediaRelease(const Context& ctx, const api::Request& req, bool needRecord);
  // The data root's tmp folder; failures are wrapped "core: resolve tmp root: %w".
  Result<std::string> mediaTmpRoot() const;
  Result<std::vector<ImageUploadTarget>> resolveImageUploadTargets(const api::Request& req, const std::string& host,
                                                                   const api::PreparedMetadata& meta);
  std::vector<std::string> filterImageUploadTrackers(const std::vector<std::string>& trackers,
                                                     const api::PreparedMetadata& meta);
  Result<std::vector<ImageUploadTarget>> resolveFallbackImageUploadTargets(
      const std::string& host, const std::vector<std::string>& failedTrackers,
      const std::vector<std::string>& excludedHosts, const api::PreparedMetadata& meta);
  struct ImageUploadOutcome {
    std::vector<api::UploadedImageLink> links;
    std::vector<api::UploadImageHostFailure> failures;
  };
  Result<ImageUploadOutcome> uploadImagesToTargetsWithFallback(const Context& ctx, const std::string& host,
                                                               std::vector<ImageUploadTarget> targets,
                                                               const api::PreparedMetadata& meta,
                                                               const std::vector<api::ScreenshotImage>& images);
  ImageUploadOutcome uploadImagesToTargets(const Context& ctx, const std::vector<api::ScreenshotImage>& images,
                                           const api::PreparedMetadata& meta,
                                           const std::vector<ImageUploadTarget>& targets);
  // The links reused or made for one target, and its failure (links are kept with a failure).
  std::pair<std::vector<api::UploadedImageLink>, Error> uploadImagesToTarget(
      const Context& ctx, const std::vector<api::ScreenshotImage>& images, const api::PreparedMetadata& meta,
      const ImageUploadTarget& target);
  // The tracker that owns the host, or "shared".
  std::string imageHostOwnerLogValue(std::string_view host) const;

  // The core's logger, never null.
  api::Logger& log() const { return *logger_; }
  // The other packages' functions, never null.
  const PackageFunctions& fn() const { return *functions_; }

 private:
  friend Result<std::shared_ptr<Core>> NewWithContext(const Context& ctx, CoreOptions opts);
  Core() = default;

  config::Config cfg_;
  std::shared_ptr<api::Logger> logger_;
  api::ServiceSet services_;
  std::shared_ptr<const PackageFunctions> functions_;
  std::shared_ptr<api::MetadataRepository> repo_;
  bool ownsRepo_ = false;
  // Closes an opened repository; set only when the core opened it.
  std::function<Status()> closeRepo_;
  mutable std::shared_mutex dupeMu_;
  std::map<std::string, internal::dupeCacheEntry> dupeCache_;
  // Cross-seed torrents already injected by this core (path, tracker, source), so that a job
  // uploading tracker by tracker injects each once.
  std::mutex crossSeedMu_;
  std::set<std::tuple<std::string, std::string, std::string>> injectedCrossSeeds_;
};

Result<std::shared_ptr<Core>> NewWithContext(const Context& ctx, CoreOptions opts);
// NewWithContext under the background context.
Result<std::shared_ptr<Core>> New(CoreOptions opts);

}  // namespace pomex::core
