// What PTP's form carries besides the torrent: the description (the technical report, the
// cleaned tracker text in PTP's BBCode, a web-source note and the screenshots on hosts PTP
// accepts), the group id of the title found through the site's API, and the poster re-hosted
// on the image host chosen for PTP. None of them fails an upload on its own account.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/screenshots.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/adapter.h"
#include "trackers/impl/commonhttp/guard.h"

namespace pomex::trackers::impl::ptp {

inline constexpr std::chrono::seconds kLookupTimeout{30};
inline constexpr std::chrono::seconds kPosterTimeout{30};
// A larger poster is refused; one byte more is read to tell.
inline constexpr int64_t kMaxPosterBytes = 26214400;
// A group lookup answer is never read past this.
inline constexpr int64_t kMaxLookupReplyBytes = 4 << 20;
inline constexpr std::string_view kPosterFileBase = "PTP_POSTER";
inline constexpr int kMinimumScreens = 2;

std::string buildDescription(const api::PreparedMetadata& meta, const config::TrackerConfig& tc,
                             const config::Config& cfg, const DescriptionAssets& assets);
Result<std::string> buildMediaSection(std::string_view dbPath, const api::PreparedMetadata& meta);
std::string buildScreenshotSection(const std::vector<api::ScreenshotImage>& shots, const api::PreparedMetadata& meta);
bool isPTPImageHost(std::string_view host);
bool requiresMinimumTwoScreens(const api::PreparedMetadata& meta);
std::string convertDescription(std::string_view text);

Result<std::string> lookupGroupID(const Context& ctx, std::string_view base, const config::TrackerConfig& tc,
                                  const api::PreparedMetadata& meta);

// The guard every poster request goes through (the program's: public addresses only).
std::shared_ptr<const commonhttp::PublicAddressGuard> defaultPosterGuard();
Status validatePosterURL(std::string_view url);
std::string posterExtension(std::string_view url, std::string_view contentType);
Result<std::string> downloadPoster(const Context& ctx, std::string_view dbPath, std::string_view url,
                                   const api::PreparedMetadata& meta,
                                   std::shared_ptr<const commonhttp::PublicAddressGuard> guard = nullptr);
// The re-hosted poster URL, or the one given (trimmed) when anything fails.
std::string rehostPosterToSelectedHost(const Context& ctx, std::string_view poster, const UploadRequest& req,
                                       std::shared_ptr<const commonhttp::PublicAddressGuard> guard = nullptr);
void logPosterRehostFailure(const std::shared_ptr<api::Logger>& logger, std::string_view host, const Error& err);

}  // namespace pomex::trackers::impl::ptp
