/*
 * Picks a recommended piece-size exponent from a tracker's announce URL and the content size.
 * GetTrackerPieceSizeExp finds the tracker's row, chooses between the row's own ladder and the
 * default one, walks that ladder to a step and then applies the row's cap. The table and the
 * default ladder are function-local statics, built once on first use and constant afterwards, so
 * the references and row pointers handed out stay valid while the program runs.
 */
#include "halyn/trackers/piece_config.h"

#include <string_view>

namespace pomex::halyn::trackers {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;

// Steps must ascend by size, because ladderExponent stops at the first one that covers the
// content. Here 500 MiB passes the 444 MiB step and stops at 922 MiB, giving 20, or 1 MiB pieces.
// The closing kAnySize step catches whatever is larger.
std::vector<ContentSizeRange> ptpLadder() {
  return {{58 * kMiB, 16},   {122 * kMiB, 17},  {213 * kMiB, 18},  {444 * kMiB, 19},   {922 * kMiB, 20},
          {3977 * kMiB, 21}, {6861 * kMiB, 22}, {14234 * kMiB, 23}, {kAnySize, 24}};
}

std::vector<ContentSizeRange> ggnLadder() {
  return {{64 * kMiB, 15}, {128 * kMiB, 16}, {256 * kMiB, 17}, {512 * kMiB, 18}, {1 * kGiB, 19}, {2 * kGiB, 20},
          {4 * kGiB, 21},  {8 * kGiB, 22},   {16 * kGiB, 23},  {32 * kGiB, 24},  {64 * kGiB, 25}, {kAnySize, 26}};
}

std::vector<ContentSizeRange> norbitsLadder() {
  return {{250 * kMiB, 18}, {1 * kGiB, 20}, {5 * kGiB, 21}, {20 * kGiB, 22}, {40 * kGiB, 23}, {kAnySize, 24}};
}

std::vector<ContentSizeRange> btnLadder() {
  return {{32 * kMiB, 15},  {62 * kMiB, 16},   {125 * kMiB, 17},  {250 * kMiB, 18},  {500 * kMiB, 19},
          {1000 * kMiB, 20}, {1945 * kMiB, 21}, {3906 * kMiB, 22}, {7810 * kMiB, 23}, {kAnySize, 24}};
}

std::vector<ContentSizeRange> torrentSyndikatLadder() {
  // The first three steps share exponent 20, so content up to 5 GiB gets 1 MiB pieces; 21 is
  // skipped.
  return {{250 * kMiB, 20}, {1 * kGiB, 20}, {5 * kGiB, 20}, {20 * kGiB, 22}, {50 * kGiB, 23}, {kAnySize, 24}};
}

std::vector<ContentSizeRange> onlyEncodesLadder() {
  return {{1 * kGiB, 20}, {4 * kGiB, 21}, {12 * kGiB, 22}, {20 * kGiB, 23}, {kAnySize, 24}};
}

std::vector<ContentSizeRange> torrentLeechLadder() {
  return {{50 * kMiB, 15}, {150 * kMiB, 16}, {350 * kMiB, 17}, {512 * kMiB, 18}, {1 * kGiB, 19},
          {2 * kGiB, 20},  {4 * kGiB, 21},   {8 * kGiB, 22},   {16 * kGiB, 23},  {32 * kGiB, 24},
          {64 * kGiB, 25}, {120 * kGiB, 26}, {kAnySize, 27}};
}

std::vector<TrackerPieceConfig> buildTable() {
  const std::vector<ContentSizeRange> none;
  // The patterns are the trackers' announce host names.
  return {
      {{"anthelion.me"}, none, 0, 256000, false},
      {{"nebulance.io"}, none, 0, 1048576, false},
      {{"hdbits.org", "superbits.org", "sptracker.cc"}, none, 24, 0, true},
      {{"beyond-hd.me"}, none, 24, 0, true},
      {{"passthepopcorn.me"}, ptpLadder(), 24, 0, false},
      {{"morethantv.me"}, none, 23, 0, true},
      {{"empornium.sx"}, none, 23, 0, true},
      {{"gazellegames.net"}, ggnLadder(), 26, 1048576, false},
      {{"alpharatio.cc"}, ggnLadder(), 26, 2097152, false},
      // seedpool keeps a ladder of its own that equals the default one.
      {{"seedpool.org"}, defaultPieceSizeRanges(), 27, 0, false},
      {{"norbits.net"}, norbitsLadder(), 24, 0, false},
      {{"broadcasthe.net"}, btnLadder(), 24, 0, false},
      {{"torrent-syndikat.org", "tee-stube.org"}, torrentSyndikatLadder(), 24, 0, false},
      {{"onlyencodes.cc"}, onlyEncodesLadder(), 24, 0, false},
      {{"lst.gg"}, onlyEncodesLadder(), 24, 0, false},
      {{"aither.cc"}, onlyEncodesLadder(), 27, 0, false},
      {{"upload.cx"}, none, 0, 0, false},
      {{"capybarabr.com"}, none, 0, 0, false},
      {{"hawke.uno"}, none, 0, 0, false},
      {{"torrentleech.org", "tleechreload.org"}, torrentLeechLadder(), 27, 0, false},
  };
}

}  // namespace

const std::vector<ContentSizeRange>& defaultPieceSizeRanges() {
  static const std::vector<ContentSizeRange> ladder = {
      {64 * kMiB, 15}, {128 * kMiB, 16}, {256 * kMiB, 17}, {512 * kMiB, 18}, {1 * kGiB, 19},
      {2 * kGiB, 20},  {4 * kGiB, 21},   {8 * kGiB, 22},   {16 * kGiB, 23},  {32 * kGiB, 24},
      {64 * kGiB, 25}, {128 * kGiB, 26}, {kAnySize, 27}};
  return ladder;
}

const std::vector<TrackerPieceConfig>& trackerPieceConfigs() {
  static const std::vector<TrackerPieceConfig> table = buildTable();
  return table;
}

const TrackerPieceConfig* findTrackerConfig(std::string_view announce_url) {
  for (const TrackerPieceConfig& row : trackerPieceConfigs()) {
    for (std::string_view pattern : row.URLPatterns) {
      // A case-sensitive substring test, so a subdomain or a port around the host name still
      // matches. If two rows could match, the earlier one wins.
      if (announce_url.find(pattern) != std::string_view::npos) return &row;
    }
  }
  return nullptr;
}

unsigned ladderExponent(const std::vector<ContentSizeRange>& ladder, uint64_t size) {
  for (const ContentSizeRange& step : ladder) {
    // The bound is inclusive: in the default ladder exactly 64 MiB gives 15, and one byte more
    // gives 16.
    if (step.MaxContentSize >= size) return step.PieceExp;
  }
  // A ladder ending in kAnySize never gets here; this serves empty ladders and those with a lower
  // last bound.
  return ladder.empty() ? 0 : ladder.back().PieceExp;
}

std::optional<unsigned> GetTrackerPieceSizeExp(std::string_view announce_url, uint64_t content_size) {
  const TrackerPieceConfig* row = findTrackerConfig(announce_url);
  if (row == nullptr) return std::nullopt;
  const std::vector<ContentSizeRange>* ladder = &row->PieceSizeRanges;
  if (ladder->empty() && row->UseDefaultRanges) ladder = &defaultPieceSizeRanges();
  // A known tracker can still yield nullopt: a row with neither a ladder nor the flag may carry
  // only a .torrent size limit, or nothing.
  if (ladder->empty()) return std::nullopt;
  unsigned exp = ladderExponent(*ladder, content_size);
  // The cap only ever lowers the result. For a morethantv.me URL and 20 GiB, the default ladder
  // gives 24 and the cap makes it 23. Without the zero test, a row with no cap would force the
  // exponent to 0.
  if (row->MaxPieceExp != 0 && row->MaxPieceExp < exp) exp = row->MaxPieceExp;
  return exp;
}

}  // namespace pomex::halyn::trackers
