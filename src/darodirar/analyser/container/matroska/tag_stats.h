// Statistics tags: the per-track bit rate, duration, frame and byte counts that muxers write,
// whether they can be trusted, how records from several places merge, and the completeness
// test that decides whether more of the file is searched for tags.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/report/json_writer.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

struct matroskaTagStats {
  bool trusted = false;
  bool bareDuration = false;
  std::string source;
  bool hasSource = false;
  int64_t sourceID = 0;
  bool hasSourceID = false;
  int64_t dataBytes = 0;
  bool hasDataBytes = false;
  int64_t frameCount = 0;
  bool hasFrameCount = false;
  double durationSeconds = 0;
  bool hasDuration = false;
  bool expectsDuration = false;
  int durationPrec = 0;
  bool hasWritingDate = false;
  std::string encodedDate;
  bool hasEncodedDate = false;
  int64_t bitRate = 0;
  bool hasBitRate = false;
  std::vector<jsonKV> extras;
};

using matroskaTagStatsMap = std::map<uint64_t, matroskaTagStats>;

struct matroskaStatisticsDuration {
  int precision = 0;
  bool ok = false;
  double seconds = 0;
};
matroskaStatisticsDuration parseMatroskaStatisticsDuration(std::string_view text);
bool parseMatroskaStatsUTC(std::string_view text);
std::optional<int64_t> parseMatroskaTagInt(std::string_view text);

// The statistics of one track tag's value map (path to value), with its further track facts;
// nullopt when the tag holds none.
std::optional<matroskaTagStats> parseMatroskaTagStats(const std::map<std::string, std::string>& values,
                                                      std::string_view encoded_date);
void mergeMatroskaTagStats(matroskaTagStats* stored, const matroskaTagStats& incoming);
void mergeMatroskaTailTagStats(matroskaTagStatsMap* earlier, const matroskaTagStatsMap& tail);
bool matroskaHasCompleteTagStats(const std::vector<Stream*>& streams, const matroskaTagStatsMap& stats);
bool matroskaHasCompleteCombinedTagStats(const std::vector<Stream*>& streams, const matroskaTagStatsMap& head,
                                         const matroskaTagStatsMap& further);

}  // namespace pomex::darodirar::analyser
