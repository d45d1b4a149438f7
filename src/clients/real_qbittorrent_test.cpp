// Against a real qbittorrent-nox: our torrent is injected over staged hard links, checked to
// 100%, announced to a loopback tracker, and then found again by the search for the release.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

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

// The release folder media/Rel.2024.1080p-GRP of these files (name, contents), as prepared.
api::PreparedMetadata writeRelease(testing::TempDir& dir, const std::vector<std::pair<std::string, std::string>>& files) {
  api::PreparedMetadata meta;
  meta.SourcePath = dir.Join("media/Rel.2024.1080p-GRP").string();
  for (const auto& [name, contents] : files) {
    dir.WriteFile("media/Rel.2024.1080p-GRP/" + name, contents);
    meta.FileList.push_back(dir.Join("media/Rel.2024.1080p-GRP/" + name).string());
  }
  return meta;
}

config::TorrentClientConfig clientFor(const testing::QbittorrentNox& q, std::string password) {
  config::TorrentClientConfig c;
  c.Type = "qbittorrent";
  c.URL = q.BaseURL();
  c.Username = "admin";
  c.Password = std::move(password);
  return c;
}

// Settings with the one client q, the database under data.
config::Config settingsFor(const testing::QbittorrentNox& q, const testing::TempDataRoot& data) {
  config::Config cfg;
  cfg.MainSettings.DBPath = data.DBPath().string();
  cfg.TorrentClients["qb"] = clientFor(q, "adminpass1");
  return cfg;
}

// The torrent file at path handed to the service as AITHER's.
Result<api::InjectResult> injectAsAither(Service& service, const api::PreparedMetadata& meta, const std::string& path) {
  api::TorrentResult t;
  t.Path = path;
  t.Tracker = "AITHER";
  return service.Inject(Context::Background(), meta, t);
}

// The test's own view of the client: the torrent of a hash as the client lists it.
std::optional<qbittorrent::Torrent> listedTorrent(const testing::QbittorrentNox& q, const std::string& hash) {
  qbittorrent::Config qc;
  qc.Host = q.BaseURL();
  qc.Username = "admin";
  qc.Password = "adminpass1";
  std::unique_ptr<qbittorrent::Client> api = qbittorrent::NewClient(qc);
  qbittorrent::TorrentInfoOptions o;
  o.Hashes = {hash};
  auto list = api->GetTorrentsCtx(Context::Background(), o);
  if (!list || list->empty()) return std::nullopt;
  return (*list)[0];
}

TEST(RealQbittorrentTest, InjectsOverStagedLinksChecksAndFindsItAgain) {
  POMEX_REQUIRE_TOOL(tool, "qbittorrent-nox");
  testing::TempDir dir;
  testing::TempDataRoot data;
  testing::QbittorrentNox nox(dir.Join("profile"), {"admin", "adminpass1"});

  // The release and the torrent the torrent service makes of it.
  api::PreparedMetadata meta =
      writeRelease(dir, {{"Rel.2024.1080p-GRP.mkv", pseudoRandomBytes(3 << 20, 7)}, {"Rel.2024.1080p-GRP.nfo", "notes"}});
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
  ASSERT_TRUE(injectAsAither(service, meta, personal)) << log->All();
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
  api::PreparedMetadata meta =
      writeRelease(dir, {{"Rel.2024.1080p-GRP.mkv", pseudoRandomBytes(2 << 20, 11)}, {"Rel.2024.1080p-GRP.nfo", "notes"}});
  torrent::Service torrents(nullptr, dir.Join("tmp").string());
  Result<api::TorrentResult> made = torrents.Create(Context::Background(), meta);
  ASSERT_TRUE(made) << made.error().Message();
  std::string hash =
      internal::validateTorrentData("", *files::ReadFile(made->Path, 1 << 20), false, false, meta).infoHash;

  ASSERT_TRUE(nox.WaitReady()) << "qbittorrent-nox web UI never answered";
  auto log = std::make_shared<testutil::LinesLogger>();
  Service service(settingsFor(nox, data), log);
  auto got = injectAsAither(service, meta, made->Path);
  ASSERT_TRUE(got) << log->All();
  ASSERT_EQ(got->Clients.size(), 1u);
  EXPECT_NE(got->Clients[0].State, "error") << got->Clients[0].ClientState;
  EXPECT_TRUE(got->Clients[0].HashCheck);
  EXPECT_EQ(got->Clients[0].SavePath, dir.Join("media").string() + "/");

  std::optional<qbittorrent::Torrent> seen;
  ASSERT_TRUE(testing::PollQbitUntil([&] {
    seen = listedTorrent(nox, hash);
    return seen && seen->Progress >= 1.0 && !strings::HasPrefix(seen->State, "checking");
  })) << (seen ? seen->State : "none");
  EXPECT_EQ(internal::qbitAnswer("qb", *seen).State, "seeding") << seen->State;
  EXPECT_EQ(fs::path(seen->SavePath), fs::path(dir.Join("media").string()));
}

// A Blu-ray folder whose chosen playlist plays one clip: its torrent is the whole disc, so the
// client is told the folder that holds the disc, checks it and seeds it whole. The same torrent
// whose disc has gone from there is said to be missing its files, with the folder looked in.
TEST(RealQbittorrentTest, ASingleClipBlurayIsSeededWholeAndAMissingOneSaysWhere) {
  POMEX_REQUIRE_TOOL(tool, "qbittorrent-nox");
  testing::TempDir dir;
  testing::TempDataRoot data;
  testing::QbittorrentNox nox(dir.Join("profile"), {"admin", "adminpass1"});
  auto writeDisc = [&](const std::string& name, uint32_t seed) {
    api::PreparedMetadata meta;
    const std::string root = "media/" + name;
    meta.SourcePath = dir.Join(root).string();
    meta.DiscType = "BDMV";
    dir.WriteFile(root + "/BDMV/index.bdmv", "INDX0200" + pseudoRandomBytes(64, seed));
    dir.WriteFile(root + "/BDMV/PLAYLIST/00000.mpls", "MPLS0200" + pseudoRandomBytes(128, seed + 1));
    dir.WriteFile(root + "/BDMV/CLIPINF/00000.clpi", "HDMV0200" + pseudoRandomBytes(96, seed + 2));
    // What the playlist plays: the one clip, as the prepared record lists it.
    meta.FileList = {dir.WriteFile(root + "/BDMV/STREAM/00000.m2ts", pseudoRandomBytes(3 << 20, seed + 3)).string()};
    return meta;
  };
  ASSERT_TRUE(nox.WaitReady()) << "qbittorrent-nox web UI never answered";
  auto log = std::make_shared<testutil::LinesLogger>();
  Service service(settingsFor(nox, data), log);
  torrent::Service torrents(nullptr, dir.Join("tmp").string());
  auto stateOf = [&](const std::string& hash) { return listedTorrent(nox, hash); };

  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "the disc where it was prepared" : "the disc gone");
    const std::string name = present ? "Disc.2020.1080p.BluRay-GRP" : "Gone.2020.1080p.BluRay-GRP";
    api::PreparedMetadata meta = writeDisc(name, present ? 21 : 41);
    Result<api::TorrentResult> made = torrents.Create(Context::Background(), meta);
    ASSERT_TRUE(made) << made.error().Message();
    std::string hash =
        internal::validateTorrentData("", *files::ReadFile(made->Path, 1 << 20), false, false, meta).infoHash;
    ASSERT_EQ(hash.size(), 40u);
    if (!present) fs::rename(dir.Join("media/" + name), dir.Join(name));
    auto got = injectAsAither(service, meta, made->Path);
    ASSERT_TRUE(got) << log->All();
    ASSERT_EQ(got->Clients.size(), 1u);
    const std::string folder = dir.Join("media").string() + "/";
    EXPECT_EQ(got->Clients[0].SavePath, folder) << "the folder that holds the disc, not the clip's";
    std::optional<qbittorrent::Torrent> seen;
    if (present) {
      EXPECT_NE(got->Clients[0].State, "error") << got->Clients[0].Message;
      ASSERT_TRUE(testing::PollQbitUntil([&] {
        seen = stateOf(hash);
        return seen && seen->Progress >= 1.0 && !strings::HasPrefix(seen->State, "checking");
      })) << (seen ? seen->State : "none");
      EXPECT_EQ(internal::qbitAnswer("qb", *seen).State, "seeding") << seen->State;
      EXPECT_EQ(fs::path(seen->ContentPath), fs::path(dir.Join("media/" + name)));
    } else {
      // Read once after the hand-over: the check found nothing there.
      ASSERT_TRUE(testing::PollQbitUntil([&] {
        seen = stateOf(hash);
        return seen && !strings::HasPrefix(seen->State, "checking") && seen->State != "queuedForChecking";
      }));
      EXPECT_LT(seen->Progress, 1.0) << seen->State;
      EXPECT_EQ(internal::qbitAnswer("qb", *seen).Message,
                "qBittorrent cannot find the files at " + fs::path(seen->SavePath).string() + ": it is not seeding")
          << seen->State;
      if (got->Clients[0].State == "error") {
        EXPECT_EQ(got->Clients[0].Message, "qBittorrent cannot find the files at " + fs::path(seen->SavePath).string() +
                                                ": it is not seeding");
      } else {
        EXPECT_EQ(got->Clients[0].State, "checking") << "still checking when read: " << got->Clients[0].ClientState;
      }
    }
  }
}

// A path map that points the client at an empty folder: the hand-over reads that the client
// cannot find the files as soon as its check of the resume data ends, and so does every read of
// the answer again (a reopened row). A sound hand-over that the client checks reads seeding once
// the check has ended, however long it took.
TEST(RealQbittorrentTest, TheClientsStateIsReadUntilItIsOne) {
  POMEX_REQUIRE_TOOL(tool, "qbittorrent-nox");
  testing::TempDir dir;
  testing::TempDataRoot data;
  testing::QbittorrentNox nox(dir.Join("profile"), {"admin", "adminpass1"});
  ASSERT_TRUE(nox.WaitReady()) << "qbittorrent-nox web UI never answered";
  torrent::Service torrents(nullptr, dir.Join("tmp").string());
  for (bool mapped : {true, false}) {
    SCOPED_TRACE(mapped ? "mapped onto an empty folder" : "checked where it lies");
    const std::string name = mapped ? "Lost.2024.1080p-GRP" : "Rel.2024.1080p-GRP";
    api::PreparedMetadata meta;
    meta.SourcePath = dir.Join("media/" + name).string();
    meta.FileList = {dir.WriteFile("media/" + name + "/" + name + ".mkv", pseudoRandomBytes(4 << 20, mapped ? 3 : 5))
                         .string()};
    Result<api::TorrentResult> made = torrents.Create(Context::Background(), meta);
    ASSERT_TRUE(made) << made.error().Message();
    config::Config cfg = settingsFor(nox, data);
    if (mapped) {
      fs::create_directories(dir.Join("nowhere"));
      cfg.TorrentClients["qb"].LocalPath = {dir.Join("media").string()};
      cfg.TorrentClients["qb"].RemotePath = {dir.Join("nowhere").string()};
    }
    auto log = std::make_shared<testutil::LinesLogger>();
    Service service(cfg, log);
    auto got = injectAsAither(service, meta, made->Path);
    ASSERT_TRUE(got) << log->All();
    ASSERT_EQ(got->Clients.size(), 1u);
    const api::ClientInjection& answer = got->Clients[0];
    ASSERT_EQ(answer.Hash.size(), 40u);
    if (mapped) {
      std::optional<qbittorrent::Torrent> seen = listedTorrent(nox, answer.Hash);
      ASSERT_TRUE(seen);
      const std::string missing =
          "qBittorrent cannot find the files at " + fs::path(seen->SavePath).string() + ": it is not seeding";
      EXPECT_EQ(answer.State, "error") << answer.ClientState;
      EXPECT_EQ(answer.Message, missing) << answer.ClientState;
      std::vector<api::ClientInjection> again = service.ReadInjected(Context::Background(), got->Clients);
      ASSERT_EQ(again.size(), 1u);
      EXPECT_EQ(again[0].State, "error") << again[0].ClientState;
      EXPECT_EQ(again[0].Message, missing);
      continue;
    }
    EXPECT_NE(answer.State, "error") << answer.Message;
    std::vector<api::ClientInjection> again;
    ASSERT_TRUE(testing::PollQbitUntil([&] {
      again = service.ReadInjected(Context::Background(), got->Clients);
      return again.size() == 1 && again[0].State == "seeding";
    })) << (again.empty() ? "nothing" : again[0].State + " " + again[0].ClientState);
    EXPECT_TRUE(again[0].HashCheck);
  }
}

// A release whose files another program moved away, and the client missed them on a check: once
// they are back, handed over again, the torrent the client holds is checked where it lies and reads
// seeding (or checking on the way there), never that its files cannot be found. So whether the
// user had the client check again first (read before that check begins) or not.
TEST(RealQbittorrentTest, AHeldTorrentWhoseFilesCameBackIsTakenAgain) {
  POMEX_REQUIRE_TOOL(tool, "qbittorrent-nox");
  testing::TempDir dir;
  testing::TempDataRoot data;
  testing::QbittorrentNox nox(dir.Join("profile"), {"admin", "adminpass1"});
  ASSERT_TRUE(nox.WaitReady()) << "qbittorrent-nox web UI never answered";
  qbittorrent::Config qc;
  qc.Host = nox.BaseURL();
  qc.Username = "admin";
  qc.Password = "adminpass1";
  qbittorrent::Client api(qc);
  torrent::Service torrents(nullptr, dir.Join("tmp").string());
  auto log = std::make_shared<testutil::LinesLogger>();
  Service service(settingsFor(nox, data), log);
  uint32_t seed = 61;
  for (bool checkedFirst : {false, true}) {
    SCOPED_TRACE(checkedFirst ? "the client told to check first" : "handed over without a check first");
    const std::string name = checkedFirst ? "Back.2024.1080p-GRP" : "Again.2024.1080p-GRP";
    api::PreparedMetadata meta;
    meta.SourcePath = dir.Join("media/" + name).string();
    meta.FileList = {dir.WriteFile("media/" + name + "/" + name + ".mkv", pseudoRandomBytes(3 << 20, seed++)).string()};
    Result<api::TorrentResult> made = torrents.Create(Context::Background(), meta);
    ASSERT_TRUE(made) << made.error().Message();
    auto first = injectAsAither(service, meta, made->Path);
    ASSERT_TRUE(first) << log->All();
    ASSERT_EQ(first->Clients.size(), 1u);
    const std::string hash = first->Clients[0].Hash;
    ASSERT_EQ(hash.size(), 40u);
    std::optional<qbittorrent::Torrent> seen;
    ASSERT_TRUE(testing::PollQbitUntil([&] {
      seen = listedTorrent(nox, hash);
      return seen && internal::qbitAnswer("qb", *seen).State == "seeding";
    })) << (seen ? seen->State : "none");

    fs::rename(meta.SourcePath, meta.SourcePath + ".away");
    ASSERT_TRUE(api.RecheckCtx(Context::Background(), {hash}));
    ASSERT_TRUE(testing::PollQbitUntil([&] {
      seen = listedTorrent(nox, hash);
      return seen && internal::qbitAnswer("qb", *seen).State == "error" && !strings::HasPrefix(seen->State, "checking");
    })) << (seen ? seen->State : "none");
    fs::rename(meta.SourcePath + ".away", meta.SourcePath);
    if (checkedFirst) {
      ASSERT_TRUE(api.RecheckCtx(Context::Background(), {hash}));
    }

    auto again = injectAsAither(service, meta, made->Path);
    ASSERT_TRUE(again) << log->All();
    ASSERT_EQ(again->Clients.size(), 1u);
    EXPECT_EQ(again->Clients[0].Hash, hash);
    EXPECT_TRUE(again->Clients[0].State == "seeding" || again->Clients[0].State == "checking")
        << again->Clients[0].State << " (" << again->Clients[0].ClientState << "): " << again->Clients[0].Message;
    std::vector<api::ClientInjection> read;
    ASSERT_TRUE(testing::PollQbitUntil([&] {
      read = service.ReadInjected(Context::Background(), again->Clients);
      return read.size() == 1 && read[0].State == "seeding";
    })) << (read.empty() ? "nothing" : read[0].State + " " + read[0].ClientState);
  }
}

// Two sites answered with one torrent (neither re-stamped it): AITHER's and LDU's files share an
// info hash and differ only in their announce. The client holds one torrent, announcing to
// AITHER alone, and the rows say so: AITHER's by the hash of the torrent added (not the program's
// own, which differs), LDU's that the client holds it under AITHER. So on both roads: the sites'
// torrent files, or their download addresses, which the client fetches itself.
TEST(RealQbittorrentTest, OneHashForTwoTrackersIsHeldUnderTheFirst) {
  POMEX_REQUIRE_TOOL(tool, "qbittorrent-nox");
  for (bool byAddress : {false, true}) {
    SCOPED_TRACE(byAddress ? "by address" : "by file");
    testing::TempDir dir;
    testing::TempDataRoot data;
    testing::QbittorrentNox nox(dir.Join("profile"), {"admin", "adminpass1"});
    api::PreparedMetadata meta = writeRelease(dir, {{"Rel.2024.1080p-GRP.mkv", pseudoRandomBytes(2 << 20, 13)}});
    torrent::Service torrents(nullptr, dir.Join("tmp").string());
    Result<api::TorrentResult> made = torrents.Create(Context::Background(), meta);
    ASSERT_TRUE(made) << made.error().Message();

    testing::FakeServer aitherSite, lduSite;
    std::map<std::string, std::string> files, hashes, downloads;
    for (auto [id, site] : {std::pair{"AITHER", &aitherSite}, std::pair{"LDU", &lduSite}}) {
      site->Respond("GET", "/announce", testing::FakeResponse::Text("d8:intervali60e5:peers0:e"));
      files[id] = dir.Join(std::string("[") + id + "].Rel.2024.1080p-GRP.torrent").string();
      Result<std::string> hash = trackers::WritePersonalizedTorrent(made->Path, files[id], site->URL("/announce"), "", "");
      ASSERT_TRUE(hash) << hash.error().Message();
      hashes[id] = *hash;
      site->Respond("GET", "/torrent/download/7.PASSKEY", testing::FakeResponse::Text(*files::ReadFile(files[id], 1 << 20)));
      downloads[id] = site->URL("/torrent/download/7.PASSKEY");
    }
    ASSERT_EQ(hashes["AITHER"], hashes["LDU"]) << "one torrent for both sites";

    ASSERT_TRUE(nox.WaitReady()) << "qbittorrent-nox web UI never answered";
    config::Config cfg;
    cfg.MainSettings.DBPath = data.DBPath().string();
    cfg.TorrentClients["qb"] = clientFor(nox, "adminpass1");
    cfg.Trackers.Trackers["AITHER"].AnnounceURL = aitherSite.URL("/announce");
    cfg.Trackers.Trackers["LDU"].AnnounceURL = lduSite.URL("/announce");
    auto log = std::make_shared<testutil::LinesLogger>();
    Service service(cfg, log);
    auto inject = [&](const std::string& id) {
      api::TorrentResult t;
      (byAddress ? t.URL : t.Path) = byAddress ? downloads[id] : files[id];
      t.Tracker = id;
      // What the program's own torrent was reported with: not the hash the client knows.
      t.InfoHash = std::string(40, 'f');
      return service.Inject(Context::Background(), meta, t);
    };

    qbittorrent::Config qc;
    qc.Host = nox.BaseURL();
    qc.Username = "admin";
    qc.Password = "adminpass1";
    qbittorrent::Client api(qc);
    auto listed = [&] {
      auto list = api.GetTorrentsCtx(Context::Background(), {});
      return list ? *list : std::vector<qbittorrent::Torrent>{};
    };

    auto aither = inject("AITHER");
    ASSERT_TRUE(aither) << log->All();
    ASSERT_EQ(aither->Clients.size(), 1u);
    EXPECT_NE(aither->Clients[0].State, "error");
    EXPECT_NE(aither->Clients[0].State, "held");
    // The client fetches an address in its own time.
    ASSERT_TRUE(testing::PollQbitUntil([&] { return listed().size() == 1; })) << "the torrent never showed up";
    if (!byAddress) {
      EXPECT_FALSE(aither->Clients[0].ClientState.empty()) << "the client was asked by the added torrent's hash";
    }

    auto ldu = inject("LDU");
    ASSERT_TRUE(ldu) << log->All();
    ASSERT_EQ(ldu->Clients.size(), 1u);
    EXPECT_EQ(ldu->Clients[0].State, "held");
    EXPECT_EQ(ldu->Clients[0].Message, "not seeded on LDU: qBittorrent holds this torrent for AITHER only");

    std::vector<qbittorrent::Torrent> list = listed();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Hash, hashes["AITHER"]);
    auto announces = api.GetTorrentTrackersCtx(Context::Background(), hashes["AITHER"]);
    ASSERT_TRUE(announces);
    std::vector<std::string> urls;
    for (const auto& e : *announces)
      if (strings::HasPrefix(e.Url, "http")) urls.push_back(e.Url);
    EXPECT_EQ(urls, std::vector<std::string>{aitherSite.URL("/announce")});

    // Injected again, AITHER's own torrent is the one the client holds: it is not added twice.
    auto again = inject("AITHER");
    ASSERT_TRUE(again) << log->All();
    ASSERT_EQ(again->Clients.size(), 1u);
    EXPECT_NE(again->Clients[0].State, "held");
    EXPECT_NE(again->Clients[0].State, "error");
  }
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
