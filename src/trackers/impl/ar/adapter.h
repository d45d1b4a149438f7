// The AR adapter: the form with the session's auth key, sent through the logged-in session
// (redirects followed), success read from the final address or the page's canonical link, the
// tracker's own torrent written afterwards, and a redacted copy of a refused reply.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "trackers/impl/ar/session.h"
#include "trackers/site_adapter.h"

namespace pomex::trackers::impl::ar {

inline constexpr std::string_view kDescriptionGroup = "ar";
inline constexpr std::string_view kTorrentSource = "AlphaRatio";
inline constexpr std::string_view kDryRunAuth = "dry-run-auth";
inline constexpr std::string_view kMissingPoster = "missing poster URL";
inline constexpr int64_t kReplyLimit = 65536;

struct uploadState {
  std::string torrentPath;
  std::string description;
  std::map<std::string, std::string> fields;
  std::string blocked;
  std::optional<SessionClient> client;  // none in a dry run
};

struct UploadIDs {
  std::string group;
  std::string torrent;
};
// The ids of the final address; else those of the page's canonical link (the one place the
// site names the page it shows); empty when neither holds them.
UploadIDs parseUploadIDs(std::string_view finalURL, std::string_view body);

class Definition final : public SiteAdapter, public UploadNamer {
 public:
  // keys: where the auth key is sealed (nil: no sealed storage, so no key is ever stored).
  explicit Definition(KeyStore keys = nullptr)
      : SiteAdapter(kTrackerID), keys_(keys ? std::move(keys) : UnavailableKeyStore()) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
  // resolveARName, as the form's title carries it.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;

 private:
  KeyStore keys_;
};

std::shared_ptr<trackers::Definition> New(KeyStore keys);
Result<uploadState> prepareUploadState(const Context& ctx, const KeyStore& keys, bool dryRun, const UploadRequest& req);

}  // namespace pomex::trackers::impl::ar
