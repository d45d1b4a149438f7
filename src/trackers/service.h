// The tracker service: uploads a prepared release to the chosen trackers through their adapters
// (a bounded pool of workers, one upload record per tracker), and builds the dry run and the
// preparation preview of the same steps.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/repository.h"
#include "api/results.h"
#include "api/services.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/adapter.h"
#include "trackers/banned_groups.h"
#include "trackers/description_assets.h"

namespace pomex::trackers {

// Workers when the setting is below 1.
inline constexpr int64_t kDefaultMaxConcurrentTrackerUploads = 4;
// How long the final status writes of one upload may take in all, even after cancellation.
inline constexpr std::chrono::seconds kUploadRecordCleanupTimeout{5};

inline constexpr std::string_view kStatusPending = "pending";
inline constexpr std::string_view kStatusPendingInternal = "pending-internal";
inline constexpr std::string_view kStatusUploaded = "uploaded";
inline constexpr std::string_view kStatusUploadedWithWarnings = "uploaded-with-warnings";
inline constexpr std::string_view kStatusFailed = "failed";
inline constexpr std::string_view kStatusCanceled = "canceled";
// Cancelled by the program's stop, not by the user.
inline constexpr std::string_view kStatusStopped = "stopped";

// The collaborators the composition root hands the service beside the Parts' five. Each may be
// absent: no checker bans nothing; no resolver leaves image hosts unresolved and hands the
// adapters no assets (they resolve their own); no renderer leaves the preview's HTML empty.
struct ServiceOptions {
  std::shared_ptr<BannedGroupChecker> Banned;
  std::shared_ptr<DescriptionAssetResolver> Assets;
  std::function<std::string(std::string_view bbcode)> Render;
};

// One tracker's outcome in the worker pool.
struct trackerUploadResult {
  std::string tracker;
  api::UploadSummary summary;
  Error err;
  // The site accepted the upload and a later local step failed; summary holds its links.
  Error warning;
  bool notImplemented = false;
  // The description the site was sent, built from the assets the upload used; and whether it is
  // the user's saved text. Empty when the adapter builds none apart from its upload.
  std::string description{};
  bool descriptionEdited{};
};

// One tracker's failure as the upload's error shows it: the adapter's text when it already
// names the tracker ("trackers: BLU upload failed status=500"), else "<ID>: <text>"; without a
// leading "trackers: ", which the joined error carries once.
std::string describeTrackerFailure(std::string_view tracker, const Error& err);

// The end of every tracker of an upload that the ban of the release group on one of them
// stopped, as the rows of the upload read it: the refusing tracker fails with the ban (err) and
// carries the group; each other one says that it was not uploaded because of that ban.
void reportBannedGroupStop(const Context& ctx, const std::string& sourcePath, const std::vector<std::string>& ids,
                           const std::string& refusing, const std::string& group, const Error& err);

// The end of every tracker of asked that the upload leaves out for its rules or a block (those
// not in kept), with the rules' words: nothing is sent to it.
void reportTurnedAway(const Context& ctx, const api::PreparedMetadata& meta, const std::vector<std::string>& asked,
                      const std::vector<std::string>& kept);

// The preflight table: upper-case tracker id to its image-host resolution.
using imageHostPreflight = std::map<std::string, descriptionImageHostResolution>;

class Service final : public api::TrackerService {
 public:
  Service(config::Config cfg, std::shared_ptr<api::Logger> logger, std::shared_ptr<api::MetadataRepository> repo,
          std::shared_ptr<Registry> registry, std::shared_ptr<api::ImageHostingService> images, ServiceOptions opts);

  Result<api::UploadSummary> Upload(const Context& ctx, api::PreparedMetadata meta) override;
  Result<std::vector<api::TrackerDryRunEntry>> BuildUploadDryRun(const Context& ctx, api::PreparedMetadata meta,
                                                                 std::vector<std::string> trackers) override;
  Result<api::PreparationPreview> BuildPreparation(const Context& ctx, api::PreparedMetadata meta,
                                                   std::vector<std::string> trackers) override;

  int64_t maxConcurrentTrackerUploads(size_t trackers) const;
  // One result per id, in id order; the error only for a cancelled context.
  // trackerContext gives each tracker's upload its context (the caller's, with what it carries);
  // answered is told each tracker's result as it comes, before its row hears of it.
  std::pair<std::vector<trackerUploadResult>, Error> uploadTrackersConcurrently(
      const Context& ctx, const std::vector<std::string>& ids, const std::shared_ptr<imageHostPreflight>& preflight,
      const api::PreparedMetadata& meta,
      const std::function<Context(const Context&, const std::string& tracker)>& trackerContext = nullptr,
      const std::function<void(const trackerUploadResult&)>& answered = nullptr);

  std::shared_ptr<imageHostPreflight> preflightDescriptionImageHosts(const Context& ctx,
                                                                     const std::vector<std::string>& ids,
                                                                     const api::PreparedMetadata& meta);
  std::shared_ptr<imageHostPreflight> preflightDescriptionImageHostsWithPreferences(
      const Context& ctx, const std::vector<std::string>& ids,
      const std::shared_ptr<std::map<std::string, std::string>>& preferences, PreloadedAssets preloaded,
      bool complete, const api::PreparedMetadata& meta);
  std::shared_ptr<std::map<std::string, std::string>> preparationImageHostPreferences(
      const std::vector<std::string>& ids, const api::PreparedMetadata& meta);

 private:
  struct dryRunBannedGroupResult {
    bool banned = false;
    std::string reason;
    std::string err;
  };
  std::shared_ptr<std::map<std::string, dryRunBannedGroupResult>> dryRunBannedGroupResults(
      const Context& ctx, const std::vector<std::string>& ids, const api::PreparedMetadata& meta);
  // preference: the image host the upload's preflight would ask for this tracker ("" for none).
  api::TrackerDryRunEntry dryRunEntry(const Context& ctx, const std::string& id, const api::PreparedMetadata& meta,
                                      const PreloadedAssets& preloaded, const std::string& preference);
  // The release's preloaded asset data, or null with warnFormat (source, redacted error) logged.
  PreloadedAssets preloadAssetsLogged(const Context& ctx, const api::PreparedMetadata& meta,
                                      std::string_view warnFormat);
  trackerUploadResult uploadOne(const Context& ctx, const std::string& id, const api::PreparedMetadata& meta,
                                const config::TrackerConfig& tc, const Error& prepErr,
                                const std::shared_ptr<imageHostPreflight>& preflight);

  config::Config cfg_;
  std::shared_ptr<api::Logger> logger_;
  std::shared_ptr<api::MetadataRepository> repo_;
  std::shared_ptr<api::ImageHostingService> images_;
  std::shared_ptr<BannedGroupChecker> banned_;
  std::shared_ptr<Registry> registry_;
  std::shared_ptr<DescriptionAssetResolver> assets_;
  std::function<std::string(std::string_view)> render_;
};

// The service over the settings (copied), its collaborators and the options. Never fails.
std::shared_ptr<Service> NewServiceWithRegistryAndImages(const config::Config& cfg, std::shared_ptr<api::Logger> logger,
                                                         std::shared_ptr<api::MetadataRepository> repo,
                                                         std::shared_ptr<Registry> registry,
                                                         std::shared_ptr<api::ImageHostingService> images,
                                                         ServiceOptions opts = {});

// Whether err is, or wraps, a context's cancellation or deadline.
bool isContextCancellation(const Error& err);

// Whether the release group is internal to the tracker: the tracker's settings (exact upper-case
// id) have `internal` on and an `internal_groups` entry equal to the tag. Both sides are compared
// trimmed, without one leading "-", in lower case.
bool IsInternalGroup(std::string_view tracker, const config::Config& cfg, const api::PreparedMetadata& meta);

}  // namespace pomex::trackers
