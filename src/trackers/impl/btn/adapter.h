// The BTN adapter: the request checks, the upload over the site's web session (stored cookies or
// a login with a one-time code), the reservation check of internal season packs, the autofill
// round trip and the upload form, and then the torrent the site made, found from the reply or
// through the API. The dry run shows the form without logging in.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "trackers/impl/btn/context.h"
#include "trackers/impl/btn/payload.h"
#include "trackers/impl/btn/session.h"
#include "trackers/impl/commonhttp/forms.h"
#include "trackers/site_adapter.h"

namespace pomex::trackers::impl::btn {

inline constexpr std::string_view kDescriptionGroup = "btn";
// A refused reply is read and kept only this far.
inline constexpr int64_t kUploadFailurePreview = 2048;

// What the composition root and tests hand the adapter; the defaults are the program's own.
struct AdapterOptions {
  SessionOptions session;
  APIOptions api;
  // Whether a season pack's files carry two or more group tags (the origin is then "Mixed").
  std::function<bool(const api::PreparedMetadata&)> mixedGroupTags;
};

// Keeps no state: every call builds its own context, clients and jars.
class definition final : public SiteAdapter, public UploadNamer {
 public:
  explicit definition(AdapterOptions options) : SiteAdapter(kTrackerID), options_(std::move(options)) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;
  // resolveSceneName without the site's autofill, as the form's scene name carries it.
  std::string UploadName(const api::PreparedMetadata& meta, const config::TrackerConfig& settings) const override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;

 private:
  Result<PreparedUpload> prepareUpload(const Context& ctx, const UploadRequest& req);
  Result<PreparedUpload> prepareDryRun(const Context& ctx, const UploadRequest& req);
  AdapterOptions options_;
};

std::shared_ptr<Definition> New(AdapterOptions options = {});

// The release torrent: TorrentPath, ClientTorrentPath, SourcePath (an existing ".torrent" file),
// else "<working name>.torrent" in the release working folder.
Result<std::string> resolveTorrentPath(std::string_view dbPath, const api::PreparedMetadata& meta);
// "<working name>.<id>.torrent" in the release working folder (created).
Result<std::string> resolveTrackerTorrentPath(std::string_view dbPath, std::string_view tracker,
                                              const api::PreparedMetadata& meta);
// The scene NFO of a scene release, when it exists; "" otherwise.
std::string resolveBTNSceneNFOPath(const api::PreparedMetadata& meta);
std::vector<commonhttp::FileField> resolveBTNUploadFiles(const std::string& torrentPath,
                                                         const api::PreparedMetadata& meta);
std::vector<api::TrackerDryRunFile> resolveBTNDryRunFiles(const std::string& torrentPath,
                                                          const api::PreparedMetadata& meta);

// The metadata check, the autofill round trip and the final fields.
Result<UploadFields> prepareUploadData(const Context& ctx, const api::PreparedMetadata& meta,
                                       const config::TrackerConfig& tc, const UploadContext& uc,
                                       const SiteClient& session, bool mixedGroupTags);

}  // namespace pomex::trackers::impl::btn
