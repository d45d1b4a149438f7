// Steps an adapter runs once the site accepted an upload: the site's own torrent downloaded
// into the place the adapter names, by one flow for every site in that site's own words.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "httpclient/client.h"
#include "trackers/impl/commonhttp/artifacts.h"

namespace pomex::trackers::impl::commonhttp {

// Which reply statuses a site's download keeps.
enum class DownloadStatusCheck {
  kNone,     // the status is not looked at: the bytes decide
  kSuccess,  // 200 through 299
  kOnly200,
};

// What a site's download asks of the body before the torrent validation.
enum class DownloadPayloadCheck {
  kNone,
  kNonEmpty,
  kDictionaryStart,  // non-empty and starting with "d" (a bencoded dictionary)
};

// One site's words for each step of its download, as Go formats: "%w" wraps the step's cause,
// status takes the reply's status through "%d". An empty text passes the cause on unchanged;
// an empty output_dir reports a folder failure with write.
struct DownloadTexts {
  std::string_view request_build = {};  // the URL does not parse
  std::string_view request = {};        // the request failed (a refused redirect included)
  DownloadStatusCheck status_check = DownloadStatusCheck::kSuccess;
  std::string_view status = {};
  std::string_view read = {};  // over "torrent response exceeds %d bytes"
  DownloadPayloadCheck payload_check = DownloadPayloadCheck::kNone;
  std::string_view payload = {};     // the whole message of a refused payload
  std::string_view output_dir = {};  // creating the output file's folder
  std::string_view write = {};       // over the torrent validation's or the write's failure
};

struct TorrentDownload {
  httpclient::Request request;  // the GET as the site wants it (cookies, key header, policies)
  std::string path;             // where the adapter keeps the site's torrent
  DownloadTexts texts;
  int64_t max_bytes = static_cast<int64_t>(kMaxTorrentDownloadBytes);
  std::chrono::milliseconds timeout{45000};  // of the client made when none is given
};

// Sends the request and keeps the reply only when it passes the site's status and payload
// checks, fits max_bytes and reads as a torrent (a bencoded dictionary with an "info"
// dictionary); it is then written at path atomically (0600, its folder 0700), so an error page
// never replaces a torrent. Returns the info hash. Every failure is told in the site's texts.
Result<std::string> DownloadSiteTorrent(const Context& ctx, TorrentDownload download,
                                        const httpclient::Client* client = nullptr);

}  // namespace pomex::trackers::impl::commonhttp
