// What the torrent-client search knows of particular trackers, registered by each tracker's own
// code when the program starts. The rules sit beside the settings because one of them reads a
// tracker's own setting; the search itself keeps the machinery.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/tracker_table.h"
#include "config/config.h"

namespace pomex::config {

// A piece length the tracker prefers, honoured when its own settings ask for it: among the valid
// torrents found the one with the shortest pieces is kept, and it meets the preference when its
// pieces are at most maxPieceLength long.
struct ClientPiecePreference {
  std::string label;  // the search's constraint and verdict, as the user sees it
  int64_t maxPieceLength = 0;
  std::function<bool(const TrackerConfig&)> wanted;
};

// How a found torrent's comment gives the tracker's torrent id: the comment names the site (its
// address or an alias, compared without case), and the pattern's first group, read from where
// the site is named, is the id.
struct ClientCommentID {
  std::string site;
  std::string pattern;
  std::vector<std::string> aliases = {};
};

struct TrackerClientRules {
  std::optional<ClientPiecePreference> piecePreference = std::nullopt;
  // A found torrent whose comment gives this tracker's torrent id is one of the tracker's even
  // when no announce address names it.
  bool matchedByTorrentID = false;
  // Pieces of the addresses under which the tracker's announce or site URLs run (compared
  // without case): a torrent announcing to one is the tracker's.
  std::vector<std::string> urlFragments = {};
  std::optional<ClientCommentID> commentID = std::nullopt;
  // The id a torrent gets when its announce address names the tracker, whose comments carry none;
  // empty: an announce address gives no id.
  std::string announcedID = {};
};

class TrackerClientRuleRegistry {
 public:
  void Register(std::string_view tracker, TrackerClientRules rules) { rows_.Set(tracker, std::move(rules)); }
  // Every tracker's rules, ascending by id.
  std::vector<std::pair<std::string, TrackerClientRules>> Rows() const { return rows_.Rows(); }

 private:
  TrackerTable<TrackerClientRules> rows_;
};

// The process-wide table the torrent-client search reads.
TrackerClientRuleRegistry& TrackerClientRuleTable();

}  // namespace pomex::config
