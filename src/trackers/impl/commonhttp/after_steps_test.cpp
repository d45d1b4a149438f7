#include "trackers/impl/commonhttp/after_steps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/strings.h"
#include "testing/fake_server.h"
#include "testing/fake_tracker.h"
#include "testing/temp_dir.h"

namespace pomex::trackers::impl::commonhttp {
namespace {

using testing::FakeResponse;

// Every site's torrent goes through one rule: a 2xx reply within the cap that reads as a torrent
// is kept; anything else leaves the torrent already there as it was.
TEST(DownloadSiteTorrentTest, OneRuleForEverySite) {
  const std::string torrent = testing::MinimalTorrentBytes();
  struct Case {
    std::string name;
    FakeResponse reply;
    int64_t cap;
    std::string error;  // "" when kept
  };
  const std::vector<Case> cases = {
      {"200 torrent", FakeResponse::Text(torrent), 0, ""},
      {"201 torrent", FakeResponse::Text(torrent, 201), 0, ""},
      {"torrent at the cap", FakeResponse::Text(torrent), static_cast<int64_t>(torrent.size()), ""},
      {"redirect to the torrent", FakeResponse::Redirect("/files/t.torrent"), 0, ""},
      {"404 torrent", FakeResponse::Text(torrent, 404), 0, "status 404"},
      {"login page with 200", FakeResponse::Text("<html>Please log in</html>"), 0, "invalid torrent: "},
      {"dictionary without info", FakeResponse::Text("d3:foo3:bare"), 0, "invalid torrent: no info dictionary"},
      {"list starting with d", FakeResponse::Text("de"), 0, "invalid torrent: no info dictionary"},
      {"empty", FakeResponse::Text(""), 0, "empty torrent response"},
      {"past the cap", FakeResponse::Text(torrent), static_cast<int64_t>(torrent.size()) - 1,
       "reply exceeds " + std::to_string(torrent.size() - 1) + " bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string path = (dir.Path() / "rel" / "Movie.hdb.torrent").string();
    ASSERT_TRUE(files::MkdirAll(dir.Path() / "rel", files::kPrivateDirMode));
    ASSERT_TRUE(files::WriteFileAtomic(path, "kept", files::kPrivateFileMode));
    testing::FakeServer server;
    server.Respond("GET", "/download", c.reply);
    server.Respond("GET", "/files/t.torrent", FakeResponse::Text(torrent));
    TorrentDownload download{httpclient::Request::Get(server.URL("/download")), path};
    if (c.cap > 0) download.max_bytes = c.cap;
    auto got = DownloadSiteTorrent(Context(), download);
    auto now = files::ReadFile(path, 1 << 20);
    ASSERT_TRUE(now);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->size(), 40u);
      EXPECT_EQ(*now, torrent);
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(strings::HasPrefix(got.error().Message(), c.error)) << got.error().Message();
      EXPECT_EQ(*now, "kept");
    }
  }
}

}  // namespace
}  // namespace pomex::trackers::impl::commonhttp
