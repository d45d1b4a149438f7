// Lists the playlists of a Blu-ray BDMV folder with their running time, clips and a score that
// ranks the main feature first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace pomex::filesystem {

// Bytes of a playlist file read; playlists are a few kilobytes, and fields beyond read as the end.
inline constexpr size_t kMPLSReadLimit = 16u * 1024 * 1024;
// Score references: a 100 GiB largest clip, 150 GiB of distinct clips, four hours.
inline constexpr double kScoreLargestClipBytes = 107374182400.0;
inline constexpr double kScoreTotalBytes = 161061273600.0;
inline constexpr double kScoreDurationSeconds = 14400.0;

struct PlaylistItem {
  std::string File;
  int64_t Size = 0;
  friend bool operator==(const PlaylistItem&, const PlaylistItem&) = default;
};

struct PlaylistInfo {
  std::string File;
  double Duration = 0;
  std::vector<PlaylistItem> Items;
  double Score = 0;
  std::string Edition;
};

// A regular file named *.iso in any letter case: a disc image, read through the analyser's UDF reader.
bool IsDiscImagePath(std::string_view path);

// Where a disc keeps copies of its playlists, beside PLAYLIST in the BDMV folder.
inline constexpr std::string_view kPlaylistBackupFolder = "BACKUP/PLAYLIST";

// The playlists that read, and a sentence for each damaged one: skipped ("00000.mpls is damaged
// (the file ends early) and was skipped"), or read from its sound copy in BDMV/BACKUP.
struct PlaylistListing {
  std::vector<PlaylistInfo> Playlists;  // highest score first
  std::vector<std::string> Skipped;
  std::vector<std::string> FromBackup;
};

// Every playlist of the BDMV folder (or of the Blu-ray disc image) that reads. A folder without
// playlist files fails; one whose every playlist is damaged lists none, with their sentences.
Result<PlaylistListing> ListPlaylists(const Context& ctx, std::string_view bdmv_dir);

// The playlists of ListPlaylists, highest score first; failing when none could be read.
Result<std::vector<PlaylistInfo>> DiscoverPlaylists(const Context& ctx, std::string_view bdmv_dir);

struct ParsedPlaylist {
  std::vector<PlaylistItem> Items;
  double Duration = 0;
};
// One playlist with its clip sizes from the neighbouring STREAM folder; a damaged file is read
// from its sound copy in BDMV/BACKUP/PLAYLIST when there is one.
Result<ParsedPlaylist> ParseMPLS(const std::string& path);

double calculatePlaylistScore(const std::vector<PlaylistItem>& items, double duration);
Result<std::vector<PlaylistItem>> attachStreamSizes(const std::string& playlist_dir, std::vector<PlaylistItem> items);

}  // namespace pomex::filesystem
