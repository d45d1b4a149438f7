/*
 * Small building blocks for tracker adapters: request conversion, upload names, a cancellation
 * check, the one-torrent summary and the step that writes a personalized torrent copy.
 * TorrentCopyStep packages WriteTrackerTorrentCopy as a callback that runs later on an upload
 * summary, reading a link from its first torrent and recording the written path there.
 */
#include "trackers/impl/commonhttp/steps/adapter_steps.h"

#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "pathutil/pathutil.h"
#include "trackers/tracker_torrents.h"

namespace pomex::trackers {

UploadRequest UploadRequestOf(const DescriptionRequest& req) {
  UploadRequest up;
  up.Tracker = req.Tracker;
  up.Meta = req.Meta;
  up.TrackerConfig = req.TrackerConfig;
  up.AppConfig = req.AppConfig;
  up.Logger = req.Logger;
  up.Repo = req.Repo;
  return up;
}

// link fills two fields, so it is copied while id can be moved.
api::UploadSummary OneTorrent(std::string_view tracker, std::string id, std::string link) {
  api::UploadSummary summary;
  summary.Uploaded = 1;
  summary.UploadedTorrents.push_back({std::string(tracker), std::move(id), link, link, ""});
  return summary;
}

// Names made only of whitespace are skipped; when all three are blank, the last component of the
// source path is used.
std::string UploadNameOf(const api::PreparedMetadata& meta) {
  for (const std::string* name : {&meta.ReleaseName, &meta.ReleaseNameNoTag, &meta.Filename}) {
    if (auto t = strings::TrimSpace(*name); !t.empty()) return std::string(t);
  }
  return pathutil::Base(meta.SourcePath);
}

// Unlike UploadNameOf, tries the release title second and returns "" instead of falling back to
// the path.
std::string TitledUploadName(const api::PreparedMetadata& meta) {
  for (const std::string* name : {&meta.ReleaseName, &meta.Release.Title, &meta.Filename}) {
    if (auto t = strings::TrimSpace(*name); !t.empty()) return std::string(t);
  }
  return "";
}

Status CheckNotCanceled(const Context& ctx) {
  if (Error err = ctx.Err()) return Unexpected(Errorf("context canceled: %w", err));
  return OkStatus();
}

Status WriteTrackerTorrentCopy(const TrackerTorrentCopy& copy, const api::PreparedMetadata& meta,
                               std::string_view comment, api::UploadedTorrent& torrent) {
  const std::string announce(strings::TrimSpace(copy.announce));
  // Without an announce address there is nothing to personalize: this succeeds and leaves torrent
  // untouched.
  if (announce.empty()) return OkStatus();
  auto path = copy.place == TorrentPlace::kReturned
                  ? ResolveReturnedTorrentPath(copy.dbPath, copy.tracker, meta)
                  : ResolveTrackerTorrentArtifactPath(copy.dbPath, copy.tracker, meta);
  if (!path) return Unexpected(path.error());  // already "trackers: ..."
  auto written = WritePersonalizedTorrent(copy.uploadTorrent, *path, announce, comment, copy.sourceTag);
  if (!written)
    return Unexpected(
        Errorf("trackers: %s write torrent artifact: %w", NormalizeTrackerID(copy.tracker), written.error()));
  // Set only after the write succeeded, so a failure never leaves a path to an unwritten file.
  torrent.TorrentPath = *path;
  return OkStatus();
}

AfterStep TorrentCopyStep(TrackerTorrentCopy copy, api::PreparedMetadata meta, TorrentComment comment) {
  // Gives a null step, not one that does nothing.
  if (strings::TrimSpace(copy.announce).empty()) return nullptr;
  // The step owns copies of its inputs because it runs after this function has returned.
  return [copy = std::move(copy), meta = std::move(meta), comment](const Context&, api::UploadSummary& summary) {
    // Needs at least one uploaded torrent, as front() on an empty list is undefined; a summary
    // from OneTorrent meets this.
    api::UploadedTorrent& t = summary.UploadedTorrents.front();
    return WriteTrackerTorrentCopy(copy, meta, comment == TorrentComment::kPage ? t.TorrentURL : t.DownloadURL, t);
  };
}

// Takes the database path and announce address from the request and leaves place at its default.
AfterStep TorrentCopyStep(const UploadRequest& req, std::string_view tracker, std::string uploadTorrent,
                          std::string sourceTag, TorrentComment comment) {
  return TorrentCopyStep({req.AppConfig.MainSettings.DBPath, std::string(tracker), std::move(uploadTorrent),
                          req.TrackerConfig.AnnounceURL, std::move(sourceTag)},
                         req.Meta, comment);
}

}  // namespace pomex::trackers
