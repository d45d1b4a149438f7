// Finds the season and episode numbers of a TV season pack and flags a pack with episodes
// missing between 1 and the highest one found.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "halyn/torrent/file_entry.h"

namespace pomex::halyn::torrent {

struct SeasonPackInfo {
  std::vector<int> Episodes;         // distinct, ascending
  std::vector<int> MissingEpisodes;  // 1..MaxEpisode not in Episodes, ascending
  int Season = 0;
  int MaxEpisode = 0;
  int VideoFileCount = 0;
  bool IsSeasonPack = false;
  bool IsSuspicious = false;
};

// File endings that count as video files here.
inline constexpr std::string_view kSeasonPackVideoEndings[] = {".mkv", ".mp4"};

SeasonPackInfo AnalyzeSeasonPack(const std::vector<fileEntry>& files);
// The season of a folder path from the season patterns, or 0.
int detectSeasonNumber(std::string_view folder_path);
// {season, episode} of a file name; 0 for what is not found.
std::pair<int, int> extractSeasonEpisode(std::string_view file_name);
// Every episode of a multi-episode name (S01E01-E03 gives 1, 2, 3); empty otherwise.
std::vector<int> extractMultiEpisodes(std::string_view file_name);

}  // namespace pomex::halyn::torrent
