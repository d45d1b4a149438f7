// BDInfo-format Blu-ray reports: one report cut into its playlists' blocks, a block cut into its
// quick summary, files table and extended summary, and a quick summary parsed into fields.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pomex::discparse {

struct BDVideo {
  std::string Codec, Bitrate, Resolution, FPS, AspectRatio, Profile, BitDepth, HDRDV, Color, ThreeD;
};

struct BDAudio {
  std::string Language, Codec, Channels, SampleRate, Bitrate, BitDepth, Atmos;
};

struct BDFile {
  std::string File;
  std::string Length;
};

struct BDInfo {
  std::string Playlist;
  double SizeGB = 0;
  std::string Length;
  std::string Title;
  std::string Label;
  std::string Path;
  std::string Edition;
  std::vector<BDVideo> Video;
  std::vector<BDAudio> Audio;
  std::vector<std::string> Subtitles;
  std::vector<BDFile> Files;
};

struct PlaylistReport {
  std::string Playlist, Raw, Summary, Files, ExtSummary;
};

struct ReportPieces {
  std::string Summary, Files, ExtSummary;
};

// Never fails.
ReportPieces SplitBDInfoReport(std::string_view report);
// Blocks keyed by normalised playlist name; empty with no block. Two blocks of one playlist fail.
Result<std::map<std::string, std::string>> SplitBDInfoPlaylistReports(std::string_view report);
Result<std::vector<PlaylistReport>> ExtractPlaylistReports(std::string_view report,
                                                           const std::vector<std::string>& playlists);
std::shared_ptr<BDInfo> ParseBDInfoSummary(std::string_view summary, std::string_view files, std::string_view path);
std::vector<BDFile> ParseBDInfoFiles(std::string_view files);
// A playlist's stored summary: the quick summary without its heading, as the preparation stores
// it (a whole report is split as one), with the files table of the playlist's whole report when
// the summary carries none. Null when the quick summary is blank.
std::shared_ptr<BDInfo> ParseStoredBDInfoSummary(std::string_view summary, std::string_view report,
                                                 std::string_view path);

std::string normalizeSummarySpaces(std::string_view text);

}  // namespace pomex::discparse
