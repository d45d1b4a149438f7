// The per-name parses behind Extract, for tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pomex::metadata::seasonep::internal {

struct SeasonEpisode {
  // Can be true while episode is 0, as for S01E00.
  bool found = false;
  int64_t season = 0;
  int64_t episode = 0;
  // Filled only for two or more numbers, and then includes episode itself as the first.
  std::vector<int64_t> episodes;
};

SeasonEpisode parseSeasonEpisode(std::string_view text);
SeasonEpisode parseAltSeasonEpisode(std::string_view text);
// 0 when none.
int64_t parseSeasonOnly(std::string_view text);
int64_t parseEpisodeOnly(std::string_view text);
// Empty when the first date in the text is not a real calendar day.
std::string parseDailyDate(std::string_view text);
int64_t parseAnimeAbsolute(std::string_view text);
bool hasExplicitSingleEpisodeToken(std::string_view text);
// Reads the disk unless fileList has two or more entries.
bool hasMultipleVideos(std::string_view path, const std::vector<std::string>& fileList);

}  // namespace pomex::metadata::seasonep::internal
