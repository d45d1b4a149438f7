// The RTF adapter: one JSON upload to the site's API with the API token in "Authorization" and
// the torrent Base64-encoded in the body, for releases that pass the site's two rules (no adult
// content, at least ten years old); the tracker's own torrent written afterwards when an
// announce address is set.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "trackers/impl/rtf/token.h"
#include "trackers/site_adapter.h"

namespace pomex::trackers::impl::rtf {

inline constexpr std::string_view kDescriptionGroup = "rtf";
inline constexpr std::string_view kTorrentSource = "sunshine";
inline constexpr std::string_view kAdultContent = "adult content is not allowed";
inline constexpr std::string_view kTooRecent = "content must be at least 10 years old";

struct uploadState {
  std::string torrentPath;
  std::string name;
  std::string description;
  std::string payload;                       // the JSON body
  std::map<std::string, std::string> shown;  // the body as the dry run shows it
  std::string blockReason;
};

// Keeps no state: concurrent uploads each build their own request and client.
class definition final : public SiteAdapter, public UploadNamer {
 public:
  definition() : SiteAdapter(kTrackerID) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
  // resolveName, as the upload's name carries it.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;
};

std::shared_ptr<Definition> New();

Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req);
// The body's name: the release name, else the title, else the file name.
std::string resolveName(const api::PreparedMetadata& meta);
// The block reason at now ("" when the release may go).
std::string validateEligibility(const api::PreparedMetadata& meta, Time now);
std::string resolveType(const api::PreparedMetadata& meta);
std::vector<std::string> screenshots(const std::vector<api::ScreenshotImage>& images);

}  // namespace pomex::trackers::impl::rtf
