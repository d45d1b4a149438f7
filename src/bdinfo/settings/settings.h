// The scan and report switches that travel with every disc scan, copied by value into the disc,
// its playlists and its clips.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pomex::bdinfo {

struct Settings {
  bool GenerateStreamDiagnostics = true;
  bool ExtendedStreamDiagnostics = false;
  bool EnableSSIF = true;
  bool BigPlaylistOnly = false;
  bool FilterLoopingPlaylists = true;
  bool FilterShortPlaylists = true;
  int64_t FilterShortPlaylistsVal = 20;
  bool KeepStreamOrder = false;
  bool GenerateTextSummary = true;
  std::string ReportFileName;
  bool IncludeVersionAndNotes = true;
  bool GroupByTime = false;
  bool ForumsOnly = false;
  std::string PlaylistOnly;
  bool MainPlaylistOnly = false;
  bool SummaryOnly = false;
};

// The defaults, with the report file named "BDInfo_{0}" inside the report folder.
Settings DefaultSettings(std::string_view reportFolder);

// Whether the report summarises a playlist of this length in seconds: it leaves out short and
// looping ones when the settings say so. The playlist choice asks the same question.
bool ReportSummarisesPlaylist(const Settings& s, double totalLength, bool hasLoops);
// The words that refuse a playlist the report leaves out (name as shown, e.g. "00002.MPLS"); nothing
// for one it summarises.
std::optional<std::string> ReportLeavesOutPlaylist(const Settings& s, std::string_view name, double totalLength,
                                                   bool hasLoops);

}  // namespace pomex::bdinfo
