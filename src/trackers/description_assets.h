// The description-asset and image-host steps the upload, the dry run and the previews run per
// tracker. Their implementation lives with the description assets; the tracker service reaches
// it through DescriptionAssetResolver so the two can be built apart.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/repository.h"
#include "api/request.h"
#include "api/screenshots.h"
#include "api/services.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/adapter.h"

namespace pomex::trackers {

// One tracker's image-host policy for a release.
struct imageHostPolicy {
  std::vector<std::string> allowed;
  std::vector<std::string> uploadHosts;
  std::vector<std::string> preferred;
  bool required = false;
  bool fallbackOK = false;
};

// The image-host outcome for one tracker.
struct descriptionImageHostResolution {
  std::vector<api::ScreenshotImage> screenshots;
  api::ImageHostFeedback feedback;
  std::string usageScope;  // "global" or "tracker:<ID>"
  // The tracker's image-host requirements cannot be met: no description, no upload.
  bool blocking = false;
};

// What the description steps of one release read from the repository, read once. Its content
// belongs to the resolver; the service only passes it on.
struct preloadedDescriptionAssetData {
  virtual ~preloadedDescriptionAssetData() = default;
};
using PreloadedAssets = std::shared_ptr<preloadedDescriptionAssetData>;

class DescriptionAssetResolver {
 public:
  virtual ~DescriptionAssetResolver() = default;

  // Null and no error without a repository or a source path.
  virtual Result<PreloadedAssets> preloadDescriptionAssetData(const Context& ctx,
                                                              const std::shared_ptr<api::MetadataRepository>& repo,
                                                              const api::PreparedMetadata& meta) = 0;
  // A deep copy (null for null), so that concurrent tasks never share one.
  virtual PreloadedAssets clonePreloadedDescriptionAssetData(const PreloadedAssets& data) = 0;
  virtual Result<descriptionImageHostResolution> ensureDescriptionImageHostWithData(
      const Context& ctx, const std::string& tracker, const std::shared_ptr<api::MetadataRepository>& repo,
      const std::shared_ptr<api::ImageHostingService>& images, const PreloadedAssets& data,
      const api::PreparedMetadata& meta, const config::Config& cfg, const config::TrackerConfig& trackerCfg,
      const std::shared_ptr<api::Logger>& logger, const std::vector<std::string>& preferredHosts) = 0;
  virtual Result<DescriptionAssets> resolveDescriptionAssets(const Context& ctx, const std::string& tracker,
                                                             const std::shared_ptr<api::MetadataRepository>& repo,
                                                             const std::shared_ptr<api::Logger>& logger,
                                                             const PreloadedAssets& data,
                                                             const api::PreparedMetadata& meta) = 0;
  virtual void applyResolvedDescriptionScreenshots(const Context& ctx,
                                                   const std::shared_ptr<api::MetadataRepository>& repo,
                                                   const PreloadedAssets& data, DescriptionAssets& assets,
                                                   const std::vector<api::ScreenshotImage>& resolved,
                                                   const api::PreparedMetadata& meta) = 0;
  // exclude may be null.
  virtual Result<std::vector<ImageUploadTarget>> neededImageUploadTargets(
      const std::vector<std::string>& trackers, const std::string& forcedHost,
      const std::map<std::string, bool>* exclude, const api::PreparedMetadata& meta, const config::Config& cfg) = 0;
  virtual Result<imageHostPolicy> resolveImageHostPolicyForMetadata(
      const std::string& tracker, const std::optional<std::string>& preferredHost,
      const std::optional<bool>& skipUpload, const config::Config& cfg, const config::TrackerConfig& trackerCfg,
      const api::PreparedMetadata& meta) = 0;
  // "tracker:<ID>" of the tracker that owns the host, or "global".
  virtual std::string usageScopeForHost(const std::string& host) = 0;
};

// The first non-blank preferred host (trimmed, lower case) moved to the front of the policy's
// preferred list when the policy allows it (or allows everything).
imageHostPolicy effectiveImageHostSelectionPolicy(const std::vector<std::string>& preferredHosts,
                                                  imageHostPolicy policy);
// "tracker:<ID>" for a tracker id, "global" for a blank one.
std::string trackerImageUsageScope(std::string_view tracker);
// Trimmed; blank or "global" gives "global"; "tracker:x" gives trackerImageUsageScope(x).
std::string normalizeUsageScope(std::string_view scope);
// (group, host, scope) of a description group key "group|host|scope".
std::tuple<std::string, std::string, std::string> parsePreparationDescriptionGroupKey(std::string_view key);

}  // namespace pomex::trackers
