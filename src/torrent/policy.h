// The trackers' torrent rules (size of the .torrent, piece size by content size, largest piece
// size), registered by each tracker, and the request's maximum-piece-size override.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/prepared_metadata.h"
#include "base/error.h"
#include "base/tracker_table.h"

namespace pomex::torrent {

inline constexpr unsigned kDefaultMaxPieceExp = 27;

struct pieceSizeRange {
  uint64_t maxSize = 0;
  unsigned pieceExp = 0;
};

struct trackerTorrentPolicy {
  std::string name;
  unsigned maxPieceExp = 0;
  std::vector<pieceSizeRange> pieceSizeChart;
  int64_t maxTorrentBytes = 0;
};

// The trackers' torrent rules. When a release goes to several trackers with rules, the one of the
// lowest precedence applies.
class PiecePolicyRegistry {
 public:
  void Register(trackerTorrentPolicy policy, int precedence);
  // The rules of the first of trackers (compared without regard to case, not trimmed) by
  // precedence; nullopt when none has rules.
  std::optional<trackerTorrentPolicy> For(const std::vector<std::string>& trackers) const;

 private:
  struct entry {
    trackerTorrentPolicy policy;
    int precedence = 0;
  };
  TrackerTable<entry> rows_;
};

// The process-wide table the torrents are created and checked by.
PiecePolicyRegistry& PiecePolicies();

struct halynPieceOptions {
  unsigned maxPieceExp = kDefaultMaxPieceExp;
  std::optional<unsigned> pieceExp;
  // The policy's .torrent size limit, held at creation so the result is reusable.
  int64_t maxTorrentBytes = 0;
};

bool hasTracker(const std::vector<std::string>& chosen, const std::vector<std::string_view>& names);
std::optional<trackerTorrentPolicy> resolveTrackerPolicy(const api::PreparedMetadata& meta);
halynPieceOptions createOptions(const std::optional<trackerTorrentPolicy>& policy, const api::PreparedMetadata& meta);
halynPieceOptions applyTorrentOverridePieceOptions(halynPieceOptions options, const api::PreparedMetadata& meta);
Status validateTorrentFileSize(const std::string& path, const std::optional<trackerTorrentPolicy>& policy);
Status validateTorrent(const std::optional<trackerTorrentPolicy>& policy, const std::string& path,
                       const api::PreparedMetadata& meta);

}  // namespace pomex::torrent
