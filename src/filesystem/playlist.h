// Lists the playlists of a Blu-ray BDMV folder with their running time, clips and a score that
// ranks the main feature first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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
  // A clip a listed playlist plays that holds nothing: "00000.mpls plays 00001.m2ts, which is an
  // empty file" (or "which is not in BDMV/STREAM"). The clip stays in the playlist's items.
  std::vector<std::string> EmptyClips;
};

// A playlist's bytes as the listing takes them, so that every reader of a playlist reads the same
// copy: its own, or its copy's in BDMV/BACKUP/PLAYLIST where its own are damaged or cannot be read
// and the copy is sound. Damaged own bytes without a sound copy are given as they are.
struct PlaylistBytes {
  std::string Bytes;
  bool FromBackup = false;
};
// Reads the copy; none when the disc keeps no copy of the playlist.
using PlaylistCopyReader = std::function<std::optional<Result<std::string>>()>;
// Fails only when the own bytes could not be read and no sound copy was.
Result<PlaylistBytes> TakePlaylistBytes(const Result<std::string>& own, const PlaylistCopyReader& readCopy);
// The same for <BDMV>/PLAYLIST/<name> of a folder and its copy in <BDMV>/BACKUP/PLAYLIST.
Result<PlaylistBytes> ReadPlaylistAsListed(const std::string& path);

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
