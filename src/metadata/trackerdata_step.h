// The tracker-data step: which trackers are asked about the release, in which order, and what
// of their answers is kept with the release.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/stored_records.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "config/config.h"
#include "trackers/slots_images.h"
#include "trackers/trackerdata/client.h"

namespace pomex::metadata {

// Asks one tracker about the release; safe from several lookup workers at once.
class TrackerDataLookup {
 public:
  virtual ~TrackerDataLookup() = default;
  virtual Result<trackers::trackerdata::LookupResult> Lookup(const Context& ctx, std::string_view tracker,
                                                             std::string_view torrentID,
                                                             const api::PreparedMetadata& meta,
                                                             std::string_view fileName, bool onlyID,
                                                             bool keepImages) = 0;
};
std::shared_ptr<TrackerDataLookup> newTrackerDataClientLookup(const config::Config& cfg,
                                                              std::shared_ptr<api::Logger> logger);

inline constexpr std::chrono::seconds kTrackerCooldown{15};
inline constexpr int kTrackerLookupWorkers = 4;
inline constexpr int kArtifactImageWorkers = 6;
inline constexpr int64_t kArtifactImageMaxBytes = int64_t{20} << 20;
inline constexpr trackers::guardedImageLimits kArtifactImageLimits{std::chrono::seconds(20), std::chrono::seconds(20),
                                                                   11, kArtifactImageMaxBytes};

std::vector<std::string> normalizeTrackers(const std::vector<std::string>& in);
std::vector<std::string> orderTrackersByPriority(std::vector<std::string> in);
std::vector<std::string> reorderTrackersForMetadataNeeds(std::vector<std::string> in, const api::UploadOptions& opts);
std::vector<std::string> applyPreferredTracker(std::vector<std::string> in, std::string_view preferred);
std::vector<std::string> filterConfiguredTrackers(const std::vector<std::string>& in, api::Logger& logger,
                                                  const config::Config& cfg);
bool trackerLookupConfigured(std::string_view tracker, const config::TrackerConfig& tc);
const config::TrackerConfig* trackerConfigFor(std::string_view tracker, const config::Config& cfg);

// Stored image files are named <stem>_<NN>.<ext> from the address's last path element.
std::string buildImageFilename(std::string_view url, int64_t index);
std::string sanitizeFilename(std::string_view text);
int64_t parseResolutionHeight(std::string_view resolution);
Status validateImageResolution(int64_t height, int64_t expected, bool dvd);
Status downloadImage(const Context& ctx, const trackers::GuardedImageClient& client, std::string_view url,
                     const std::string& path, int64_t expectedHeight, bool dvd);

// The image client of artifact downloads; tests point it at their loopback host.
using artifactImageClientFactory = std::function<trackers::GuardedImageClient()>;
void setArtifactImageClientFactory(artifactImageClientFactory factory);

// Writes the answer's description and validated images into the tracker's folder of the
// release working folder; the stored addresses by position ("" where an image is missing).
std::vector<std::string> persistTrackerArtifacts(const Context& ctx, api::Logger& logger, const config::Config& cfg,
                                                 std::string_view tracker, bool keepImages,
                                                 const api::PreparedMetadata& meta,
                                                 const trackers::trackerdata::LookupResult& answer);

struct trackerLookupOutcome {
  std::string tracker;
  api::TrackerMetadata record;
  bool persistable = false;
  bool hasIDs = false;
  Error err;
};
trackerLookupOutcome lookupTrackerData(const Context& ctx, api::Logger& logger, const config::Config& cfg,
                                       TrackerDataLookup* lookup, std::string_view tracker, const Time& runTime,
                                       const api::PreparedMetadata& meta);

}  // namespace pomex::metadata
