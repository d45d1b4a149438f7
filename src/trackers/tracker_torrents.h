// Per-tracker torrent files: one neutral upload torrent in the release working folder and, from
// it, one copy per tracker with that tracker's announce URL and "source" tag.
//
// The info dictionary is written back byte for byte when its "source" does not change, so a
// reused torrent keeps the info hash the core stored for it; when it changes, the writers return
// the hash of what they wrote.
#pragma once

#include <string>
#include <string_view>

#include "api/prepared_metadata.h"
#include "base/error.h"
#include "base/tracker_table.h"
#include "config/config.h"

namespace pomex::trackers {

inline const Error ErrTorrentFileNotFound = errors::New("torrent file not found");
inline const Error ErrInvalidUploadTorrent = errors::New("invalid upload torrent");

// Torrent files read here are never larger than this.
inline constexpr size_t kMaxTorrentFileBytes = size_t{64} << 20;
inline constexpr std::string_view kUploadTorrentComment = "pomex";
inline constexpr std::string_view kUploadTorrentCreatedBy = "uploaded with pomex";

// What a tracker's torrent copy carries: its "source" tag and the announce address it falls back
// to when the settings give none.
struct TorrentSource {
  TorrentSource(std::string src, std::string announce = "", bool useMy = false, bool require = false)
      : source(std::move(src)), defaultAnnounce(std::move(announce)), useMyAnnounce(useMy), requireAnnounce(require) {}
  std::string source;
  std::string defaultAnnounce;
  bool useMyAnnounce = false;    // the `my_announce_url` setting rather than `announce_url`
  bool requireAnnounce = false;  // no copy without an announce address
};

// The trackers' torrent sources; a tracker without a row gets no torrent copy of its own.
class TorrentSourceRegistry {
 public:
  void Register(std::string_view tracker, TorrentSource source) { rows_.Set(tracker, std::move(source)); }
  std::optional<TorrentSource> Find(std::string_view tracker) const { return rows_.Find(tracker); }

 private:
  TrackerTable<TorrentSource> rows_;
};

// The process-wide table the torrent copies are made from.
TorrentSourceRegistry& TorrentSources();

struct trackerUploadTorrentFieldsResult {
  std::string source;
  std::string announce;
  bool ok = false;
};
// The source tag and announce URL of the tracker's artifact; not ok without a usable table row.
trackerUploadTorrentFieldsResult trackerUploadTorrentFields(std::string_view tracker, const config::TrackerConfig& tc);

// "[<tracker>].<base>.torrent" (tracker lower-cased, "/", "\" and blanks as "-"; "tracker" when empty).
std::string trackerTorrentArtifactName(std::string_view tracker, std::string_view base);

Result<std::string> ResolveTrackerTorrentArtifactPath(std::string_view dbPath, std::string_view tracker,
                                                      const api::PreparedMetadata& meta);
// "<base>.<tracker>.torrent" (ReturnedTorrentFileName): where an adapter keeps the torrent the
// site returned; the preparation above never writes it.
Result<std::string> ResolveReturnedTorrentPath(std::string_view dbPath, std::string_view tracker,
                                               const api::PreparedMetadata& meta);
// Finds the upload torrent and normalises it into tmp/<release>/<release>.torrent.
Result<std::string> ResolveUploadTorrentPath(std::string_view dbPath, const api::PreparedMetadata& meta);
// The upload torrent's own path, or "" when it cannot be worked out.
std::string uploadTorrentCleanPath(std::string_view dbPath, const api::PreparedMetadata& meta);

// Both return the info hash (lower-case hex) of the file written. Source and target may match.
Result<std::string> WriteUploadTorrent(const std::string& source, const std::string& target);
Result<std::string> WritePersonalizedTorrent(const std::string& source, const std::string& target,
                                             std::string_view announce, std::string_view comment,
                                             std::string_view sourceTag);

// The record with TorrentPath naming the tracker's artifact, or unchanged when none is written.
Result<api::PreparedMetadata> PrepareTrackerUploadTorrent(std::string_view dbPath, std::string_view tracker,
                                                          api::PreparedMetadata meta, const config::TrackerConfig& tc);
// The same, falling back to the tracker id as source tag for trackers without a usable row.
Result<api::PreparedMetadata> PrepareDryRunInjectionTorrent(std::string_view dbPath, std::string_view tracker,
                                                            api::PreparedMetadata meta,
                                                            const config::TrackerConfig& tc);

// Moves staged into target, keeping the old target as a backup until the move succeeded.
Status replaceStagedTorrent(const std::string& staged, const std::string& target);
// A fresh unused path in dir made from pattern (its "*" replaced by a random suffix).
Result<std::string> reserveTorrentBackupPath(const std::string& dir, const std::string& pattern);

// Null for null, else the error wrapped as "trackers: %w".
Error wrapTrackerError(const Error& err);

}  // namespace pomex::trackers
