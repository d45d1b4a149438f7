// Per-tracker piece-size rules: which piece lengths a tracker wants for a content size, how
// large its pieces may be and how large its .torrent files may grow.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace pomex::halyn::trackers {

inline constexpr uint64_t kAnySize = std::numeric_limits<uint64_t>::max();

// One step of a ladder: content up to MaxContentSize bytes (inclusive) gets 2^PieceExp pieces.
struct ContentSizeRange {
  uint64_t MaxContentSize = 0;
  unsigned PieceExp = 0;
};

struct TrackerPieceConfig {
  std::vector<std::string_view> URLPatterns;
  std::vector<ContentSizeRange> PieceSizeRanges;
  unsigned MaxPieceExp = 0;      // 0: no limit of its own
  uint64_t MaxTorrentSize = 0;   // bytes of the encoded .torrent; 0: no limit
  bool UseDefaultRanges = false; // an empty PieceSizeRanges then means the default ladder
};

// The ladder used when no tracker row gives one.
const std::vector<ContentSizeRange>& defaultPieceSizeRanges();

// The fixed table, in search order.
const std::vector<TrackerPieceConfig>& trackerPieceConfigs();

// The first row with a pattern occurring in the URL, or nullptr.
const TrackerPieceConfig* findTrackerConfig(std::string_view announce_url);

// The first step of the ladder covering size (the last step when none does).
unsigned ladderExponent(const std::vector<ContentSizeRange>& ladder, uint64_t size);

// The tracker's recommended exponent for the content size, or nullopt.
std::optional<unsigned> GetTrackerPieceSizeExp(std::string_view announce_url, uint64_t content_size);

}  // namespace pomex::halyn::trackers
