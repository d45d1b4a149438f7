// The NBL adapter: one multipart POST of the API key, the TVmaze id, the DarodIrar text and a
// pack category with the torrent to the site's upload API; the answer is a JSON object whose
// link names the new torrent.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "trackers/site_adapter.h"

namespace pomex::trackers::impl::nbl {

inline constexpr std::string_view kTrackerID = "NBL";
inline constexpr std::string_view kDescriptionGroup = "nbl";
inline constexpr std::string_view kUploadPath = "/api.php";
inline constexpr std::string_view kTorrentSource = "NBL";
inline constexpr std::string_view kFileField = "file_input";
inline constexpr std::string_view kFileName = "torrent.torrent";
// The API answers with a short JSON object; nothing longer is read.
inline constexpr int64_t kMaxReplyBytes = int64_t{1} << 20;

class Definition final : public SiteAdapter {
 public:
  Definition() : SiteAdapter(kTrackerID) {}
  Result<DescriptionResult> BuildDescription(const Context& ctx, const DescriptionRequest& req) override;

 protected:
  Result<PreparedUpload> Prepare(const Context& ctx, const UploadRequest& req, Purpose purpose) override;
};

std::shared_ptr<trackers::Definition> New();

struct uploadState {
  std::string torrentPath;
  std::map<std::string, std::string> fields;
};

Result<uploadState> prepareUploadState(const Context& ctx, const UploadRequest& req);

// The torrent's address and id of a 2xx answer: "link", else "result"."link"; the id from the
// link's id=N. An answer that is no object, names an error or carries no id is a failure.
struct uploadLink {
  std::string link;
  std::string id;
};
Result<uploadLink> extractUploadLinkAndID(std::string_view body);

}  // namespace pomex::trackers::impl::nbl
