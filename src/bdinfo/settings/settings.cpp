/*
 * Supplies the default settings and decides which playlists the disc report drops, deriving the
 * refusal text from that same decision so the two cannot disagree.
 */
#include "bdinfo/settings/settings.h"

#include <cmath>
#include <filesystem>

namespace pomex::bdinfo {

Settings DefaultSettings(std::string_view reportFolder) {
  Settings s;
  s.ReportFileName =
      reportFolder.empty() ? std::string("BDInfo_{0}") : (std::filesystem::path(reportFolder) / "BDInfo_{0}").string();
  return s;
}

bool ReportSummarisesPlaylist(const Settings& s, double totalLength, bool hasLoops) {
  // The limit itself passes: with the default 20, a length of 19.9 is dropped and 20.0 stays.
  if (s.FilterShortPlaylists && totalLength < static_cast<double>(s.FilterShortPlaylistsVal)) return false;
  return !(hasLoops && s.FilterLoopingPlaylists);
}

std::optional<std::string> ReportLeavesOutPlaylist(const Settings& s, std::string_view name, double totalLength,
                                                   bool hasLoops) {
  if (ReportSummarisesPlaylist(s, totalLength, hasLoops)) return std::nullopt;
  // Looping is tested first, so a playlist both short and looping is refused as looping.
  if (hasLoops && s.FilterLoopingPlaylists) {
    return std::string(name) +
           " plays a clip twice over: the disc report leaves out looping playlists, so no metadata can be read from "
           "it; choose another playlist";
  }
  // Rounding down keeps the sentence true: 19.98 prints as 19, not as 20 "shorter than 20".
  return std::string(name) + " plays for " + std::to_string(static_cast<int64_t>(std::floor(totalLength))) +
         " s: the disc report leaves out playlists shorter than " + std::to_string(s.FilterShortPlaylistsVal) +
         " s, so no metadata can be read from it; choose another playlist";
}

}  // namespace pomex::bdinfo
