// A tracker's image-host policy for a release, and the plan of image uploads that gives every
// chosen tracker its screenshots on a host it accepts, sharing hosts where policies allow.
// Pure computation over the settings.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/adapter.h"
#include "trackers/description_assets.h"

namespace pomex::trackers {

// Takes the list by value, so a caller can move its own list in and assign the result back, as
// optionalImageHostUploadPolicy does in a loop.
std::vector<std::string> appendUniqueHost(std::vector<std::string> list, std::string_view host);
std::vector<std::string> prependHost(std::string_view host, const std::vector<std::string>& list);
bool hostInList(std::string_view host, const std::vector<std::string>& list);
std::vector<std::string> uploadHostsFor(const std::vector<std::string>& list);
std::vector<std::string> normalizeConfiguredImageUploadHosts(const std::vector<std::string>& list);
bool imageHostUsableForPolicy(std::string_view tracker, std::string_view host, const imageHostPolicy& policy);

imageHostPolicy newImageHostPolicy(const std::vector<std::string>& hosts);
// A caller holding one ordered list passes its first entry as host and the rest as more, so it
// must check that the list is not empty first.
imageHostPolicy newPreferredImageHostPolicy(std::string_view host, const std::vector<std::string>& more);
imageHostPolicy withUnrestrictedImageHostFallbacks(std::string_view tracker, imageHostPolicy policy,
                                                   const config::Config& cfg);

imageHostPolicy policyForTracker(std::string_view tracker, const config::TrackerConfig& trackerCfg);
// The tracker's own host when its settings make it the only one, else "".
std::string ownHostInUseForTracker(std::string_view tracker, const config::Config& cfg,
                                   const config::TrackerConfig& trackerCfg);
// Also sees the global settings, which policyForTracker does not: with LostimgEnabled on, LST gets
// lostimg as its one allowed host, required and without fallback.
imageHostPolicy policyForTrackerWithConfig(std::string_view tracker, const config::Config& cfg,
                                           const config::TrackerConfig& trackerCfg);
config::TrackerConfig trackerConfigForImageHostPolicy(std::string_view tracker, const config::Config& cfg);

// An unusable override is an error, not something silently dropped: a host nobody supports, one
// owned by another tracker, or one outside the policy's allowed list, such as pixhost against
// imgbox and ptpimg.
Result<imageHostPolicy> applyImageHostOverrides(std::string_view tracker, const std::optional<std::string>& preferredHost,
                                                imageHostPolicy policy);
Result<imageHostPolicy> resolveImageHostPolicy(std::string_view tracker, const std::optional<std::string>& preferredHost,
                                               const config::TrackerConfig& trackerCfg);
// A pinned host is trimmed and lower-cased and the global hosts follow it: " ImgBox " with imgbox
// and pixhost configured gives preferred {imgbox, pixhost}, required with fallback. An unknown
// tracker without a pin gets an empty, optional policy.
Result<imageHostPolicy> resolveImageHostPolicyForMetadata(std::string_view tracker,
                                                          const std::optional<std::string>& preferredHost,
                                                          const config::Config& cfg,
                                                          const config::TrackerConfig& trackerCfg);
Result<imageHostPolicy> resolveImageHostPolicyForTarget(std::string_view tracker, const api::PreparedMetadata* meta,
                                                        const config::Config& cfg,
                                                        const config::TrackerConfig& trackerCfg);
// Stricter about a configured host that another tracker owns: lostimg set for BLU is an error
// here, while resolveImageHostPolicyForMetadata still returns a policy.
Result<std::string> PreferredImageUploadHost(std::string_view tracker, const std::optional<std::string>& preferredHost,
                                             const config::TrackerConfig& trackerCfg);

// The order of the targets matters to callers: trackerSendPolicies takes the first target that
// names a tracker as that tracker's host.
Result<std::vector<ImageUploadTarget>> neededImageUploadTargets(const std::vector<std::string>& trackers,
                                                                std::string_view selectedHost,
                                                                const std::set<std::string>& excluded,
                                                                const api::PreparedMetadata& meta,
                                                                const config::Config& cfg);
// One tracker with an unsupported configured host fails the whole plan. leaveOut names hosts, and
// a tracker configured for a left-out host moves to another one. An empty tracker list still plans
// the selected host, with no trackers, unless it is left out.
Result<std::vector<ImageUploadTarget>> NeededImageUploadTargetsForMetadataExcluding(
    const std::vector<std::string>& trackers, std::string_view selectedHost, const std::vector<std::string>& leaveOut,
    const config::Config& cfg, const api::PreparedMetadata& meta);

}  // namespace pomex::trackers
