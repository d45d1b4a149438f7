#include "trackers/impl/commonhttp/after_steps.h"

#include <utility>

#include "base/format.h"
#include "trackers/impl/commonhttp/replies.h"

namespace pomex::trackers::impl::commonhttp {

Result<std::string> DownloadSiteTorrent(const Context& ctx, TorrentDownload download,
                                        const httpclient::Client* client) {
  const int64_t cap = download.max_bytes > 0 ? download.max_bytes : static_cast<int64_t>(kMaxTorrentDownloadBytes);
  // One byte past the cap tells a reply cut off from one that fits exactly.
  download.request.max_body_bytes = cap + 1;
  auto resp = Send(ctx, std::move(download.request), client, download.timeout);
  if (!resp) return Unexpected(Errorf("request: %w", resp.error()));
  if (resp->status < 200 || resp->status > 299) return Unexpected(errors::New(Sprintf("status %d", resp->status)));
  if (resp->body_truncated || static_cast<int64_t>(resp->body.size()) > cap)
    return Unexpected(errors::New(Sprintf("reply exceeds %d bytes", cap)));
  if (resp->body.empty()) return Unexpected(errors::New("empty torrent response"));
  return SaveTorrentBytes(download.path, resp->body);
}

}  // namespace pomex::trackers::impl::commonhttp
