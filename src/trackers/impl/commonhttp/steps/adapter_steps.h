// Steps the single-site adapters share around the kit's flow: the upload name a dry run shows,
// and the tracker's own copy of the upload torrent written once the site accepted the upload.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "api/prepared_metadata.h"
#include "api/results.h"
#include "base/context.h"
#include "base/error.h"
#include "trackers/adapter.h"
#include "trackers/impl/commonhttp/flow.h"

namespace pomex::trackers {

// The upload request a description is built from: the description request's fields, no image
// service, no assets.
UploadRequest UploadRequestOf(const DescriptionRequest& req);

// One uploaded torrent whose page and download address are both link.
api::UploadSummary OneTorrent(std::string_view tracker, std::string id, std::string link);

// The first of ReleaseName, ReleaseNameNoTag and Filename not blank, trimmed; else the last
// element of SourcePath.
std::string UploadNameOf(const api::PreparedMetadata& meta);

// A release's technical report (a DarodIrar text, a BDInfo summary) is never read past this.
inline constexpr size_t kMaxReportTextBytes = size_t{16} << 20;

// The first of ReleaseName, Release.Title and Filename not blank, trimmed; "" when none.
std::string TitledUploadName(const api::PreparedMetadata& meta);

// "context canceled: %w" when the context is done, else nothing.
Status CheckNotCanceled(const Context& ctx);

// Where the copy goes: the tracker's upload copy, which every dry run and upload of the tracker
// writes again, or the returned-torrent name, which nothing before an upload writes.
enum class TorrentPlace { kTrackerCopy, kReturned };
// What the copy's comment is: the torrent's page or its download address.
enum class TorrentComment { kPage, kDownload };

struct TrackerTorrentCopy {
  std::string dbPath;
  std::string tracker;
  std::string uploadTorrent;  // the torrent that was sent
  std::string announce;       // trimmed here; blank: nothing is written
  std::string sourceTag;
  TorrentPlace place = TorrentPlace::kTrackerCopy;
};

// Writes the copy with comment and sets torrent.TorrentPath to it; nothing without an announce
// address. A failed write reads "trackers: <TRACKER> write torrent artifact: %w".
Status WriteTrackerTorrentCopy(const TrackerTorrentCopy& copy, const api::PreparedMetadata& meta,
                               std::string_view comment, api::UploadedTorrent& torrent);

// The after-step writing the copy for the first uploaded torrent, commented as asked; none
// (an empty step) without an announce address.
using AfterStep = std::function<Status(const Context&, api::UploadSummary&)>;
AfterStep TorrentCopyStep(TrackerTorrentCopy copy, api::PreparedMetadata meta,
                          TorrentComment comment = TorrentComment::kPage);
// The same for an upload request: its data root, announce setting and release.
AfterStep TorrentCopyStep(const UploadRequest& req, std::string_view tracker, std::string uploadTorrent,
                          std::string sourceTag, TorrentComment comment = TorrentComment::kPage);

}  // namespace pomex::trackers
