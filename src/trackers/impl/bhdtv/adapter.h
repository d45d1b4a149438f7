// The BHDTV adapter. The site's upload script takes the API key as a form field and answers in
// JSON; the new torrent's page (data.view) is the only sign of success, whatever the status.
// The technical report is required, and the tracker's torrent uses `my_announce_url`.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"
#include "trackers/site_adapter.h"

namespace pomex::trackers::impl::bhdtv {

inline constexpr std::string_view kTrackerID = "BHDTV";
inline constexpr std::string_view kDescriptionGroup = "bhdtv";
// The upload form's address, from the endpoint table.
inline constexpr std::string_view kUploadEndpoint = "bhdtv_upload";
inline constexpr std::string_view kTorrentSource = "BIT-HDTV";
inline constexpr std::string_view kDiscDescription = "Disc so Check Darodirar dump ";
// The JSON answer is small; a reply past this is no answer of the site's.
inline constexpr int64_t kMaxReplyBytes = int64_t{1} << 20;

struct uploadState {
  std::string torrentPath;
  std::string name;
  std::string description;
  std::string inlineDescription;
  std::string mediaDump;
  std::map<std::string, std::string> fields;
};

// Keeps no state: concurrent uploads each build their own request and client.
class Definition final : public SiteAdapter, public UploadNamer {
 public:
  // endpoint: where the form goes; blank: the endpoint table's, read at each call.
  explicit Definition(std::string endpoint = "") : SiteAdapter(kTrackerID), endpoint_(std::move(endpoint)) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
  // resolveUploadName, as the upload carries it.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;

 private:
  std::string endpoint_;
};

std::shared_ptr<trackers::Definition> New();

// The upload against a given endpoint (the loopback fakes stand in for the site).
Result<api::UploadSummary> uploadTo(const Context& ctx, const UploadRequest& req, const std::string& endpoint);

Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req);
std::string resolveUploadName(const api::PreparedMetadata& meta);
Result<std::string> resolveMediaDump(const api::PreparedMetadata& meta);
std::string categoryOf(const api::PreparedMetadata& meta);
std::string resolveCategoryID(const api::PreparedMetadata& meta);
std::string resolveSubcategoryID(const api::PreparedMetadata& meta);
std::string resolveResolutionID(const api::PreparedMetadata& meta);
std::string resolveReferenceURL(const api::PreparedMetadata& meta);
std::string buildDescription(const DescriptionAssets& assets);

}  // namespace pomex::trackers::impl::bhdtv
