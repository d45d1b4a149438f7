// Against a real qbittorrent-nox: our torrent is injected over staged hard links, checked to
// 100%, announced to a loopback tracker, and then found again by the search for the release.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/strings.h"
#include "clients/internal.h"
#include "clients/service.h"
#include "clients/test_util.h"
#include "qbittorrent/client.h"
#include "testing/fake_server.h"
#include "testing/qbittorrent_nox.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"
#include "torrent/service.h"
#include "trackers/tracker_torrents.h"

namespace pomex::clients {
namespace {

namespace fs = std::filesystem;

std::string pseudoRandomBytes(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    out[i] = static_cast<char>(seed >> 24);
  }
  return out;
}

config::TorrentClientConfig clientFor(const testing::QbittorrentNox& q, std::string password) {
  config::TorrentClientConfig c;
  c.Type = "qbittorrent";
  c.URL = q.BaseURL();
  c.Username = "admin";
  c.Password = std::move(password);
  return c;
}

TEST(RealQbittorrentTest, InjectsOverStagedLinksChecksAndFindsItAgain) {
  POMEX_REQUIRE_TOOL(tool, "qbittorrent-nox");
  testing::TempDir dir;
  testing::TempDataRoot data;
  testing::QbittorrentNox nox(dir.Join("profile"), {"admin", "adminpass1"});

  // The release and the torrent the torrent service makes of it.
  dir.WriteFile("media/Rel.2024.1080p-GRP/Rel.2024.1080p-GRP.mkv", pseudoRandomBytes(3 << 20, 7));
  dir.WriteFile("media/Rel.2024.1080p-GRP/Rel.2024.1080p-GRP.nfo", "notes");
  api::PreparedMetadata meta;
  meta.SourcePath = dir.Join("media/Rel.2024.1080p-GRP").string();
  meta.FileList = {dir.Join("media/Rel.2024.1080p-GRP/Rel.2024.1080p-GRP.mkv").string(),
                   dir.Join("media/Rel.2024.1080p-GRP/Rel.2024.1080p-GRP.nfo").string()};
  torrent::Service torrents(nullptr, dir.Join("tmp").string());
  Result<api::TorrentResult> made = torrents.Create(Context::Background(), meta);
  ASSERT_TRUE(made) << made.error().Message();

  // The tracker's own torrent: our loopback tracker and the tracker's page in the comment.
  testing::FakeServer tracker;
  tracker.Respond("GET", "/announce", testing::FakeResponse::Text("d8:intervali60e5:peers0:e"));
  std::string personal = dir.Join("[aither].Rel.2024.1080p-GRP.torrent").string();
  ASSERT_TRUE(trackers::WritePersonalizedTorrent(made->Path, personal, tracker.URL("/announce"),
                                                 "https://aither.cc/torrents/4242", "AITHER"));
  std::string hash = internal::validateTorrentData("", *files::ReadFile(personal, 1 << 20), false, false, meta).infoHash;
  ASSERT_EQ(hash.size(), 40u);

  // One byte of the release flipped in place (the staged hard links share it): the first
  // recheck must fall short, and only a second one after the repair can reach 100%.
  std::string mkv = dir.Join("media/Rel.2024.1080p-GRP/Rel.2024.1080p-GRP.mkv").string();
  auto flipByte = [&] {
    std::fstream f(mkv, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(12345);
    char c = static_cast<char>(f.get());
    f.seekp(12345);
    f.put(static_cast<char>(c ^ 0x20));
  };
  flipByte();

  ASSERT_TRUE(nox.WaitReady()) << "qbittorrent-nox web UI never answered";
  config::Config cfg;
  cfg.MainSettings.DBPath = data.DBPath().string();
  config::TorrentClientConfig qb = clientFor(nox, "adminpass1");
  qb.Linking = "hardlink";
  qb.LinkedFolder = {dir.Join("links").string()};
  cfg.TorrentClients["qb"] = qb;
  auto log = std::make_shared<testutil::LinesLogger>();
  Service service(cfg, log);
  api::TorrentResult injected;
  injected.Path = personal;
  injected.Tracker = "AITHER";
  ASSERT_TRUE(service.Inject(Context::Background(), meta, injected)) << log->All();
  EXPECT_TRUE(fs::exists(dir.Join("links/AITHER/Rel.2024.1080p-GRP/Rel.2024.1080p-GRP.mkv")));

  qbittorrent::Config qc;
  qc.Host = nox.BaseURL();
  qc.Username = "admin";
  qc.Password = "adminpass1";
  qbittorrent::Client api(qc);
  auto info = [&]() -> std::optional<qbittorrent::Torrent> {
    qbittorrent::TorrentInfoOptions o;
    o.Hashes = {hash};
    auto list = api.GetTorrentsCtx(Context::Background(), o);
    if (!list || list->empty()) return std::nullopt;
    return (*list)[0];
  };
  ASSERT_TRUE(testing::PollQbitUntil([&] { return info().has_value(); })) << "the torrent never showed up";
  EXPECT_EQ(info()->SavePath, dir.Join("links/AITHER").string());
  // Added without a check; a recheck over the staged links judges every piece.
  auto settled = [](const std::optional<qbittorrent::Torrent>& t) {
    return t && !strings::HasPrefix(t->State, "checking") && t->State != "unknown" && t->State != "missingFiles";
  };
  ASSERT_TRUE(api.RecheckCtx(Context::Background(), {hash}));
  std::optional<qbittorrent::Torrent> checked;
  ASSERT_TRUE(testing::PollQbitUntil([&] {
    checked = info();
    return settled(checked) && checked->Progress < 1.0;
  })) << "the damaged copy never fell short";
  flipByte();
  ASSERT_TRUE(api.RecheckCtx(Context::Background(), {hash}));
  ASSERT_TRUE(testing::PollQbitUntil([&] {
    checked = info();
    return settled(checked) && checked->Progress >= 1.0;
  })) << (checked ? checked->State : "none");
  EXPECT_DOUBLE_EQ(checked->Progress, 1.0);
  ASSERT_TRUE(testing::PollQbitUntil([&] {
    auto t = api.GetTorrentTrackersCtx(Context::Background(), hash);
    if (!t) return false;
    for (const auto& e : *t) {
      if (e.Status == qbittorrent::kTrackerStatusWorking) return true;
    }
    return false;
  })) << "the loopback tracker never worked";

  // The search finds it by name, reads the tracker's id from the comment, exports and validates
  // it, and rechecks it when asked.
  meta.ClientOverrides.ForceRecheck = true;
  Result<api::ClientSearchResult> found = service.SearchPathedTorrents(Context::Background(), meta);
  ASSERT_TRUE(found) << found.error().Message() << log->All();
  EXPECT_EQ(found->InfoHash, hash);
  EXPECT_EQ(found->TrackerIDs, (std::map<std::string, std::string>{{"aither", "4242"}}));
  EXPECT_TRUE(found->FoundTrackerMatch);
  ASSERT_EQ(found->TorrentComments.size(), 1u);
  EXPECT_TRUE(found->TorrentComments[0].HasWorkingTracker);
  EXPECT_EQ(found->TorrentComments[0].Comment, "https://aither.cc/torrents/4242");
  EXPECT_EQ(found->FoundPreferredPiece, "no_constraints");
  EXPECT_TRUE(log->Has(api::LogLevel::kDebug, "clients: forcing qBittorrent recheck for " + hash));
  Result<std::string> written = files::ReadFile(found->TorrentPath, 1 << 20);
  ASSERT_TRUE(written);
  EXPECT_EQ(internal::validateTorrentData(hash, *written, false, false, meta).reason, "");
  EXPECT_FALSE(strings::Contains(*written, "announce"));
}

// The road without a path mapping: a local client is told the release's own folder, checks the
// files and seeds; the answer it gave comes back with the injection.
TEST(RealQbittorrentTest, ALocalClientWithoutMappingChecksTheReleaseWhereItLies) {
  POMEX_REQUIRE_TOOL(tool, "qbittorrent-nox");
  testing::TempDir dir;
  testing::TempDataRoot data;
  testing::QbittorrentNox nox(dir.Join("profile"), {"admin", "adminpass1"});
  dir.WriteFile("media/Rel.2024.1080p-GRP/Rel.2024.1080p-GRP.mkv", pseudoRandomBytes(2 << 20, 11));
  dir.WriteFile("media/Rel.2024.1080p-GRP/Rel.2024.1080p-GRP.nfo", "notes");
  api::PreparedMetadata meta;
  meta.SourcePath = dir.Join("media/Rel.2024.1080p-GRP").string();
  meta.FileList = {dir.Join("media/Rel.2024.1080p-GRP/Rel.2024.1080p-GRP.mkv").string(),
                   dir.Join("media/Rel.2024.1080p-GRP/Rel.2024.1080p-GRP.nfo").string()};
  torrent::Service torrents(nullptr, dir.Join("tmp").string());
  Result<api::TorrentResult> made = torrents.Create(Context::Background(), meta);
  ASSERT_TRUE(made) << made.error().Message();
  std::string hash =
      internal::validateTorrentData("", *files::ReadFile(made->Path, 1 << 20), false, false, meta).infoHash;

  ASSERT_TRUE(nox.WaitReady()) << "qbittorrent-nox web UI never answered";
  config::Config cfg;
  cfg.MainSettings.DBPath = data.DBPath().string();
  cfg.TorrentClients["qb"] = clientFor(nox, "adminpass1");
  auto log = std::make_shared<testutil::LinesLogger>();
  Service service(cfg, log);
  api::TorrentResult injected;
  injected.Path = made->Path;
  injected.Tracker = "AITHER";
  auto got = service.Inject(Context::Background(), meta, injected);
  ASSERT_TRUE(got) << log->All();
  ASSERT_EQ(got->Clients.size(), 1u);
  EXPECT_NE(got->Clients[0].State, "error") << got->Clients[0].ClientState;
  EXPECT_TRUE(got->Clients[0].HashCheck);
  EXPECT_EQ(got->Clients[0].SavePath, dir.Join("media").string() + "/");

  qbittorrent::Config qc;
  qc.Host = nox.BaseURL();
  qc.Username = "admin";
  qc.Password = "adminpass1";
  qbittorrent::Client api(qc);
  std::optional<qbittorrent::Torrent> seen;
  ASSERT_TRUE(testing::PollQbitUntil([&] {
    qbittorrent::TorrentInfoOptions o;
    o.Hashes = {hash};
    auto list = api.GetTorrentsCtx(Context::Background(), o);
    if (!list || list->empty()) return false;
    seen = (*list)[0];
    return seen->Progress >= 1.0 && !strings::HasPrefix(seen->State, "checking");
  })) << (seen ? seen->State : "none");
  EXPECT_EQ(internal::qbitAnswer("qb", seen->State).State, "seeding") << seen->State;
  EXPECT_EQ(fs::path(seen->SavePath), fs::path(dir.Join("media").string()));
}

// Failed logins count towards qBittorrent's ban of the address: this runs on its own instance.
TEST(RealQbittorrentTest, AWrongPasswordFailsTheLogin) {
  POMEX_REQUIRE_TOOL(tool, "qbittorrent-nox");
  testing::TempDir dir;
  testing::TempDataRoot data;
  testing::QbittorrentNox nox(dir.Join("profile"), {"admin", "rightpass1"});
  std::string t = dir.WriteFile("x.torrent", testutil::BuildTorrent("x", {{{}, 1}}, 16384, 1)).string();
  dir.WriteFile("media/x", "y");
  api::PreparedMetadata meta;
  meta.SourcePath = dir.Join("media/x").string();
  ASSERT_TRUE(nox.WaitReady());
  config::Config cfg;
  cfg.MainSettings.DBPath = data.DBPath().string();
  cfg.TorrentClients["qb"] = clientFor(nox, "wrongpass");
  Service service(cfg, nullptr);
  api::TorrentResult torrent;
  torrent.Path = t;
  auto s = service.Inject(Context::Background(), meta, torrent);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "clients: qb qbit login: login error: error making post request: " + nox.BaseURL() +
                                     "/api/v2/auth/login: qbit login response was not successful");
  EXPECT_FALSE(strings::Contains(s.error().Message(), "wrongpass"));
  Result<api::ClientSearchResult> r = service.SearchPathedTorrents(Context::Background(), meta);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "clients: qb qbit login: bad credentials");
}

}  // namespace
}  // namespace pomex::clients
