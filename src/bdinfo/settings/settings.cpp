#include "bdinfo/settings/settings.h"

#include <filesystem>

namespace pomex::bdinfo {

Settings DefaultSettings(std::string_view reportFolder) {
  Settings s;
  s.ReportFileName =
      reportFolder.empty() ? std::string("BDInfo_{0}") : (std::filesystem::path(reportFolder) / "BDInfo_{0}").string();
  return s;
}

bool ReportSummarisesPlaylist(const Settings& s, double totalLength, bool hasLoops) {
  if (s.FilterShortPlaylists && totalLength < static_cast<double>(s.FilterShortPlaylistsVal)) return false;
  return !(hasLoops && s.FilterLoopingPlaylists);
}

}  // namespace pomex::bdinfo
