// Making a release's screenshots fit one tracker's image-host policy before its description is
// built: reuse images already on an accepted host, re-host the local files through the image
// hosting service, or say why neither worked (and block the tracker when it must not go out
// without them).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "api/repository.h"
#include "api/screenshots.h"
#include "api/services.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/description_assets.h"
#include "trackers/description_assets_resolve.h"
#include "trackers/slots_images.h"

namespace pomex::trackers {

// Policy helpers; none changes its inputs.
std::string firstPreferredDescriptionImageHost(const std::vector<std::string>& preferredHosts);
// True for an empty list.
bool hostAllowed(std::string_view host, const std::vector<std::string>& list);
imageHostPolicy reusableImageHostSelectionPolicy(const std::vector<std::string>& preferredHosts,
                                                 const imageHostPolicy& policy);
bool reusableSelectionMatchesPolicy(std::string_view host, const imageHostPolicy& policy);
std::vector<std::string> reusableHostCandidates(const imageHostPolicy& policy);
std::vector<std::string> uploadAttemptHosts(const std::vector<std::string>& preferredHosts,
                                            const imageHostPolicy& policy);
std::vector<std::string> optionalImageHostPreferredHosts(const std::vector<std::string>& preferredHosts,
                                                         const imageHostPolicy& policy);
imageHostPolicy optionalImageHostUploadPolicy(const std::vector<std::string>& preferredHosts,
                                              const imageHostPolicy& policy);
std::string imageHostRequirementLabel(const imageHostPolicy& policy);

// Stores one variant per link and per slot holding the link's image.
Status upsertScreenshotVariantsFromUploads(const Context& ctx, const repoPtr& repo, const std::string& sourcePath,
                                           const std::vector<api::ScreenshotSlot>& slots,
                                           const std::vector<api::UploadedImageLink>& links);
// Applies the links to the preloaded slots, when there are any.
void syncSlotVariantsToPreloaded(preloadedAssets* data, const std::vector<api::UploadedImageLink>& links);

// The stored records, the tracker's own first, each group in its order.
std::vector<api::TrackerMetadata> prioritizedTrackerRecords(std::string_view tracker, const api::PreparedMetadata& meta);
// The name under which metadata enrichment keeps a tracker's description image ("abc_03.png").
std::string buildTrackerArtifactImageName(std::string_view imageURL, int64_t position);
std::vector<api::ScreenshotImage> resolveLocalTrackerScreenshots(std::string_view tracker, const loggerPtr& logger,
                                                                 const api::PreparedMetadata& meta,
                                                                 const config::Config& cfg);
std::pair<std::vector<api::ScreenshotImage>, std::string> resolveTrackerScreenshotsForAllowedHost(
    const std::vector<std::string>& urls, const imageHostPolicy& policy);
// All images or none.
Result<std::vector<api::ScreenshotImage>> reusableUploadedScreenshotsForHost(
    const Context& ctx, std::string_view tracker, const repoPtr& repo, preloadedAssets* data, std::string_view host,
    const api::PreparedMetadata& meta, std::string_view scope, const std::vector<api::ScreenshotImage>& images);

// The links whose picture is still the file at their path (its bytes' digest): what the slots of
// a description may carry. Links of bytes since written over, or of no known bytes, are left out.
std::vector<api::UploadedImageLink> linksOfPicturesNow(std::vector<api::UploadedImageLink> links);
// The one reuse rule of the Images step, the dry run and the upload: the stored link, with an
// address, of the picture whose bytes have this digest, on this host and in this scope. A link
// is found by what its picture is, never by the file's path; a blank digest finds none.
std::optional<api::UploadedImageLink> storedLinkOfPicture(const std::vector<api::UploadedImageLink>& links,
                                                          std::string_view host, std::string_view scope,
                                                          std::string_view digest);
// The links of these pictures by the rule above, one per host and scope a link of the picture's
// bytes is held for, each carrying the path of the picture it serves (wherever the bytes were
// first stored from). Pictures that cannot be read have none.
std::vector<api::UploadedImageLink> linksOfPictures(const std::vector<api::UploadedImageLink>& links,
                                                    const std::vector<std::string>& paths);
// The links of the pictures held now (above) and those serving the given pictures: what the
// slots of a final choice made of these pictures are matched with.
std::vector<api::UploadedImageLink> linksServingPictures(std::vector<api::UploadedImageLink> links,
                                                         const std::vector<std::string>& paths);

// What an upload of these pictures would send to the image hosts for these trackers, by the
// rules the resolution follows: for each tracker, nothing when a host it reuses from holds a
// link of every picture; else, on the host and scope it uploads to, each picture that holds none
// (a blank host when the tracker has none to send to: the picture stays without a link). The
// pictures the host already holds (for that host and scope) are not sent again. One entry per
// picture without a link there; files holding the same bytes are one picture sent once.
struct pictureSend {
  std::string host;
  std::string scope;
  std::string path;
  std::string digest;
  auto operator<=>(const pictureSend&) const = default;
};
Result<std::vector<pictureSend>> picturesAnUploadSends(const std::vector<std::string>& trackers,
                                                       const api::PreparedMetadata& meta, const config::Config& cfg,
                                                       const std::vector<api::UploadedImageLink>& links,
                                                       const std::vector<std::string>& paths);
// Where each chosen tracker's pictures go by the rules above: the host and scope an upload sends
// them to (host "" when the tracker has none to send to), and the known upload hosts it does not
// take images from, by its settings. One entry per tracker, upper-case, in the order given.
struct trackerImageHost {
  std::string tracker;
  std::string host;
  std::string scope;
  std::vector<std::string> refused;
};
Result<std::vector<trackerImageHost>> imageHostsOfTrackers(const std::vector<std::string>& trackers,
                                                            const api::PreparedMetadata& meta,
                                                            const config::Config& cfg);
// How many pictures those sends put on the image hosts: one per host, scope and bytes.
size_t picturesSentCount(const std::vector<pictureSend>& sends);

std::string buildReuseMessage(std::string_view tracker, std::string_view host, std::string_view scope, bool fallback);
std::vector<std::string> failedImageHostNames(const std::vector<api::ImageHostWarning>& warnings);
// sent: the pictures the host took for this resolution.
std::string uploadSuccessMessage(std::string_view tracker, std::string_view host, std::string_view scope,
                                 const std::vector<api::ImageHostWarning>& warnings, int64_t sent);

struct imageHostResolutionOptions {
  // The client of slot-image downloads (tests: a guard that lets the loopback fake through).
  descriptionSlotImageClientFactory slotImageClients;
};

// An error always comes with an empty resolution. data may be null. A resolution whose
// description would carry fewer uploaded screenshots than min_successful_image_uploads is
// blocking, with ScreenshotMinimumRefusal's words as its reason.
Result<descriptionImageHostResolution> ensureDescriptionImageHostWithDataImpl(
    const Context& ctx, std::string_view tracker, const api::PreparedMetadata& meta, const config::Config& cfg,
    const config::TrackerConfig& trackerCfg, const repoPtr& repo,
    const std::shared_ptr<api::ImageHostingService>& images, const loggerPtr& logger,
    const std::vector<std::string>& preferredHosts, preloadedAssets* data,
    const imageHostResolutionOptions& opts = {});

// The screenshots that carry an uploaded address.
int64_t countUploadedScreenshots(const std::vector<api::ScreenshotImage>& shots);

// The description asset steps the tracker service runs.
std::shared_ptr<DescriptionAssetResolver> NewDescriptionAssetResolver(imageHostResolutionOptions opts = {});

}  // namespace pomex::trackers
