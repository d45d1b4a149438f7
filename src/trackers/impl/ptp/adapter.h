// The PTP adapter: prepares the form (description, group, poster, fields), takes a logged-in
// session with its form token, posts the form through the kit, tells success by the redirect to
// the new torrent's page, and writes the tracker's own torrent. A refusal carries the status,
// the redacted final address, the page's alert text and a redacted copy of the reply.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "trackers/impl/commonhttp/guard.h"
#include "trackers/impl/ptp/fields.h"
#include "trackers/impl/ptp/session.h"
#include "trackers/site_adapter.h"

namespace pomex::trackers::impl::ptp {

inline constexpr std::string_view kDescriptionGroup = "ptp";
inline constexpr std::string_view kDryRunToken = "dry-run-token";
// What the failure text and artifact look at of a reply.
inline constexpr int64_t kReplyPreviewBytes = 65536;
inline constexpr size_t kMaxAlertBytes = 220;

struct Options {
  SessionOptions session;
  std::shared_ptr<const commonhttp::PublicAddressGuard> posterGuard;  // nil: public addresses only
};

struct uploadState {
  std::string baseURL;
  std::string uploadURL;
  std::string announceURL;
  std::optional<Session> session;  // none in a dry run
  std::string groupID;
  std::string torrentPath;
  std::string description;
  std::map<std::string, std::string> fields;
};

class Definition final : public SiteAdapter, public UploadNamer {
 public:
  explicit Definition(Options options = {}) : SiteAdapter(kTrackerID), options_(std::move(options)) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
  // resolveUploadName, as the upload carries it.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

  Result<uploadState> prepareUploadState(const Context& ctx, bool dryRun, const UploadRequest& req) const;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;

 private:
  Options options_;
};

std::shared_ptr<trackers::Definition> New(Options options = {});

Result<std::string> resolveUploadTorrentPath(std::string_view dbPath, const api::PreparedMetadata& meta);
// The page's "alert alert--error" element as plain text ("" without one).
std::string extractAlertError(std::string_view reply);
// Trimmed, white space folded, at most 220 bytes.
std::string compactError(std::string_view text);

}  // namespace pomex::trackers::impl::ptp
