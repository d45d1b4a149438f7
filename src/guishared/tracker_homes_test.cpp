// The facts the trackers' homes register, read back through the shared tables they fill.
#include "guishared/tracker_registry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/strings.h"
#include "bencode/bencode.h"
#include "config/config.h"
#include "halyn/torrent/metainfo.h"
#include "testing/temp_dir.h"
#include "torrent/policy.h"
#include "trackers/catalog.h"
#include "trackers/impl/commonhttp/sites.h"

namespace pomex::guishared {
namespace {

class TrackerHomesTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTrackerHomes(); }
};

// The kit's site table sits below the settings and is filled by the trackers' homes; it must say
// what the default settings say, and know every tracker of the catalog.
TEST_F(TrackerHomesTest, KitSiteTableAgreesWithTheDefaultSettings) {
  auto cfg = config::LoadEmbeddedDefaultConfig();
  ASSERT_TRUE(cfg) << cfg.error().Message();
  for (const std::string& id : trackers::KnownTrackers()) {
    if (id == "MANUAL") continue;
    SCOPED_TRACE(id);
    const trackers::impl::commonhttp::SiteAddress* site = trackers::impl::commonhttp::Site(id);
    ASSERT_NE(site, nullptr);
    auto it = cfg->Trackers.Trackers.find(id);
    if (it == cfg->Trackers.Trackers.end() || strings::TrimSpace(it->second.URL).empty()) continue;
    EXPECT_EQ(site->defaultBase, strings::TrimSuffix(strings::TrimSpace(it->second.URL), "/"));
  }
}

// The torrent rules of ANT, PTP and HDB as the torrent service reads them.
class PolicyTest : public TrackerHomesTest {};

using halyn::torrent::MetaInfo;
using torrent::createOptions;
using torrent::halynPieceOptions;
using torrent::resolveTrackerPolicy;
using torrent::validateTorrent;
namespace fs = std::filesystem;

TEST_F(PolicyTest, ChoiceAndPieceOptions) {
  api::PreparedMetadata m;
  EXPECT_FALSE(resolveTrackerPolicy(m));
  m.Trackers = {"blu", "ptp", "ant"};
  EXPECT_EQ(resolveTrackerPolicy(m)->name, "ANT");
  m.Trackers = {" PTP"};  // not trimmed
  EXPECT_FALSE(resolveTrackerPolicy(m));
  m.Trackers = {"hdb"};
  EXPECT_EQ(resolveTrackerPolicy(m)->name, "HDB");

  struct Case {
    std::vector<std::string> trackers;
    int64_t size;
    std::optional<int64_t> mib;
    unsigned max;
    std::optional<unsigned> exp;
  };
  const Case cases[] = {
      {{}, 0, std::nullopt, 27, std::nullopt},
      {{}, 0, 8, 23, std::nullopt},
      {{}, 0, 3, 27, std::nullopt},
      {{}, 0, 256, 27, std::nullopt},
      {{"HDB"}, 0, 128, 24, std::nullopt},
      {{"HDB"}, 0, 8, 23, std::nullopt},
      {{"PTP"}, 0, std::nullopt, 24, std::nullopt},
      {{"PTP"}, 60817408, std::nullopt, 24, 16u},
      {{"PTP"}, 60817409, std::nullopt, 24, 17u},
      {{"PTP"}, 14925430785, 8, 23, 24u},
      {{"ANT"}, 5, std::nullopt, 27, std::nullopt},
  };
  for (const Case& c : cases) {
    api::PreparedMetadata meta;
    meta.Trackers = c.trackers;
    meta.SourceSize = c.size;
    meta.TorrentOverrides.MaxPieceSizeMiB = c.mib;
    halynPieceOptions o = createOptions(resolveTrackerPolicy(meta), meta);
    EXPECT_EQ(o.maxPieceExp, c.max) << c.size;
    EXPECT_EQ(o.pieceExp, c.exp) << c.size;
  }
  m.Trackers = {"ANT"};
  EXPECT_EQ(createOptions(resolveTrackerPolicy(m), m).maxTorrentBytes, 256000);
}

TEST_F(PolicyTest, ValidateTorrent) {
  testing::TempDir dir;
  auto write = [&](const std::string& name, int64_t piece_len, size_t pad) {
    bencode::Dict info;
    info.emplace("name", "x");
    info.emplace("piece length", piece_len);
    info.emplace("length", int64_t{1});
    info.emplace("pieces", std::string(20, 'p'));
    MetaInfo mi;
    mi.InfoBytes = bencode::Encode(bencode::Value(info));
    mi.Comment = std::string(pad, 'c');
    std::string enc = mi.Encode();
    return dir.WriteFile(name, enc).string();
  };
  api::PreparedMetadata m;
  m.Trackers = {"ANT"};
  auto ant = resolveTrackerPolicy(m);
  // A file of exactly the wanted size: the comment's padding absorbs the length prefix's digits.
  auto sized = [&](const std::string& name, size_t want) {
    size_t pad = 0;
    std::string path;
    for (int i = 0; i < 3; ++i) {
      path = write(name, 1 << 16, pad);
      pad += want - fs::file_size(path);
    }
    return path;
  };
  std::string exact = sized("e.torrent", 256000);
  ASSERT_EQ(fs::file_size(exact), 256000u);
  EXPECT_TRUE(validateTorrent(ant, exact, m));
  std::string over = sized("o.torrent", 256001);
  EXPECT_EQ(validateTorrent(ant, over, m).error().Message(), "ANT torrent file size 256001 exceeds max 256000");

  m.Trackers = {"HDB"};
  EXPECT_EQ(validateTorrent(resolveTrackerPolicy(m), write("h.torrent", 1 << 25, 0), m).error().Message(),
            "HDB piece size 33554432 exceeds max 16777216");
  m.Trackers = {"PTP"};
  m.SourceSize = int64_t{20} << 30;
  EXPECT_EQ(validateTorrent(resolveTrackerPolicy(m), write("p.torrent", 1 << 23, 0), m).error().Message(),
            "PTP requires piece size 16777216, got 8388608");
  m.SourceSize = 0;
  EXPECT_TRUE(validateTorrent(resolveTrackerPolicy(m), write("p0.torrent", 1 << 23, 0), m));
  EXPECT_TRUE(validateTorrent(std::nullopt, over, m));
}

}  // namespace
}  // namespace pomex::guishared
