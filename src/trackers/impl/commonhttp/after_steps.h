// Steps an adapter runs once the site accepted an upload: the site's own torrent downloaded
// into the place the adapter names, by one status rule and one validation for every site.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "httpclient/client.h"
#include "trackers/impl/commonhttp/artifacts.h"

namespace pomex::trackers::impl::commonhttp {

struct TorrentDownload {
  httpclient::Request request;  // the GET as the site wants it (cookies, key header, policies)
  std::string path;             // where the adapter keeps the site's torrent
  int64_t max_bytes = static_cast<int64_t>(kMaxTorrentDownloadBytes);
  std::chrono::milliseconds timeout{45000};  // of the client made when none is given
};

// Sends the request and keeps the reply only when its status is 2xx, its body fits max_bytes and
// reads as a torrent (a bencoded dictionary with an "info" dictionary); it is then written at
// path atomically (0600), so an error page never replaces a torrent. Returns the info hash.
// Errors (for the adapter to prefix): "request: %w", "status %d", "reply exceeds %d bytes",
// "empty torrent response", "invalid torrent: ...", "save torrent: %w".
Result<std::string> DownloadSiteTorrent(const Context& ctx, TorrentDownload download,
                                        const httpclient::Client* client = nullptr);

}  // namespace pomex::trackers::impl::commonhttp
