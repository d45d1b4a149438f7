#include <gtest/gtest.h>

#include <algorithm>

#include "config/secrets.h"

namespace pomex::config {
namespace {

// The list names each sealed field once, by where the settings' JSON form holds it: an entry of
// any tracker or client stands for all of them.
TEST(SealedSettingPaths, NameEachSealedFieldByItsJSONPath) {
  std::vector<std::string> paths = SealedSettingPaths();
  auto has = [&](std::string_view p) { return std::find(paths.begin(), paths.end(), p) != paths.end(); };
  EXPECT_TRUE(has("MainSettings.TMDBAPI"));
  EXPECT_TRUE(has("Metadata.BTNAPI"));
  EXPECT_TRUE(has("Trackers.Trackers.*.APIKey"));
  EXPECT_TRUE(has("Trackers.Trackers.*.Username"));
  EXPECT_TRUE(has("TorrentClients.*.QbitUser"));
  EXPECT_TRUE(has("TorrentClients.*.QbitPass"));
  EXPECT_FALSE(has("TorrentClients.*.QbitURL"));
  EXPECT_FALSE(has("Trackers.Trackers.*.URL"));
  // A client's plain user name and password are shown, and sealed, as its qBittorrent ones.
  EXPECT_FALSE(has("TorrentClients.*.Username"));
  std::vector<std::string> sorted = paths;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "a path listed twice";
}

}  // namespace
}  // namespace pomex::config
