/*
 * Fetches a site's torrent and keeps it once a chain of checks has passed: URL, transfer, status,
 * size, payload, then the torrent structure through TorrentInfoHash. The first check that fails
 * ends the call with that step's text. The folder and the file are touched after the last check,
 * so a refused reply leaves the disk as it was.
 */
#include "trackers/impl/commonhttp/after_steps.h"

#include <filesystem>
#include <utility>

#include "base/files.h"
#include "base/format.h"
#include "trackers/impl/commonhttp/replies.h"
#include "web/url.h"

namespace pomex::trackers::impl::commonhttp {

namespace {

// The step's failure in the site's words; without words of its own the cause goes on as it is.
Error inSiteWords(std::string_view format, Error cause) {
  if (format.empty()) return cause;
  return Errorf(format, cause);
}

// kSuccess leaves the switch for the range test below: a 203 passes there but fails kOnly200.
bool statusKept(DownloadStatusCheck check, int status) {
  switch (check) {
    case DownloadStatusCheck::kNone:
      return true;
    case DownloadStatusCheck::kOnly200:
      return status == 200;
    case DownloadStatusCheck::kSuccess:
      break;
  }
  return status >= 200 && status <= 299;
}

bool payloadKept(DownloadPayloadCheck check, std::string_view body) {
  switch (check) {
    case DownloadPayloadCheck::kNone:
      return true;
    case DownloadPayloadCheck::kNonEmpty:
      return !body.empty();
    case DownloadPayloadCheck::kDictionaryStart:
      break;
  }
  return !body.empty() && body.front() == 'd';
}

}  // namespace

Result<std::string> DownloadSiteTorrent(const Context& ctx, TorrentDownload download,
                                        const httpclient::Client* client) {
  const DownloadTexts& t = download.texts;
  // A zero or negative max_bytes means the default limit, not "no limit".
  const int64_t cap = download.max_bytes > 0 ? download.max_bytes : static_cast<int64_t>(kMaxTorrentDownloadBytes);
  // The parsed URL is not used further; parsing here lets a malformed address fail with the
  // request_build text instead of the request one.
  if (auto parsed = web::ParseURL(download.request.url); !parsed)
    return Unexpected(inSiteWords(t.request_build, parsed.error()));
  // One byte past the cap tells a reply cut off from one that fits exactly.
  download.request.max_body_bytes = cap + 1;
  // The request is moved out here, so nothing below may read it; path and texts stay usable.
  auto resp = Send(ctx, std::move(download.request), client, download.timeout);
  if (!resp) return Unexpected(inSiteWords(t.request, resp.error()));
  if (!statusKept(t.status_check, resp->status)) return Unexpected(errors::New(Sprintf(t.status, resp->status)));
  // A longer reply is refused rather than written cut off.
  if (resp->body_truncated || static_cast<int64_t>(resp->body.size()) > cap)
    return Unexpected(inSiteWords(t.read, errors::New(Sprintf("torrent response exceeds %d bytes", cap))));
  if (!payloadKept(t.payload_check, resp->body)) return Unexpected(errors::New(std::string(t.payload)));

  auto hash = TorrentInfoHash(resp->body);
  if (!hash) return Unexpected(inSiteWords(t.write, hash.error()));
  // A bare file name has no parent path, and then no folder is made.
  const std::filesystem::path dir = std::filesystem::path(download.path).parent_path();
  if (!dir.empty()) {
    if (auto made = files::MkdirAll(dir, files::kPrivateDirMode); !made)
      return Unexpected(inSiteWords(t.output_dir.empty() ? t.write : t.output_dir, made.error()));
  }
  if (auto written = files::WriteFileAtomic(download.path, resp->body, files::kPrivateFileMode); !written)
    return Unexpected(inSiteWords(t.write, written.error()));
  return hash;
}

}  // namespace pomex::trackers::impl::commonhttp
