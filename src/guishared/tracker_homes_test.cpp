// The facts the trackers' homes register, read back through the shared tables they fill.
#include "guishared/tracker_registry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/strings.h"
#include "bencode/bencode.h"
#include "config/config.h"
#include "config/tracker_client_rules.h"
#include "config/tracker_defaults.h"
#include "config/tracker_settings_rules.h"
#include "halyn/torrent/metainfo.h"
#include "testing/temp_dir.h"
#include "torrent/policy.h"
#include "trackers/catalog.h"
#include "trackers/impl/commonhttp/sites.h"

namespace pomex::guishared {
namespace {

// Fills the shared tables itself instead of relying on a global test environment.
// RegisterTrackerHomes therefore runs again for each test, in one process, and has to bear the
// repetition.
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
    // MANUAL is the one catalog entry exempt from having a site.
    if (id == "MANUAL") continue;
    SCOPED_TRACE(id);
    const trackers::impl::commonhttp::SiteAddress* site = trackers::impl::commonhttp::Site(id);
    // Stands before the skip below, so a tracker without a default address must still be in the
    // site table.
    ASSERT_NE(site, nullptr);
    auto it = cfg->Trackers.Trackers.find(id);
    if (it == cfg->Trackers.Trackers.end() || strings::TrimSpace(it->second.URL).empty()) continue;
    // The settings' address is compared without surrounding blanks and without one trailing slash,
    // which is the form the site table keeps.
    EXPECT_EQ(site->defaultBase, strings::TrimSuffix(strings::TrimSpace(it->second.URL), "/"));
  }
}

// What the torrent-client search knows of the trackers, as their homes register it, is what the
// search's own table held before the homes did: the host fragments of announce and site addresses,
// the comment patterns (UNIT3D sites: a slash and digits after the site's default address, with
// RF's own pattern and alias) and ANT's match by announce address alone.
TEST_F(TrackerHomesTest, ClientRulesAreTheSearchsFormerTable) {
  // Keys are lower-case IDs. The fragments are compared as vectors, so their order within a
  // tracker counts too.
  const std::map<std::string, std::vector<std::string>> wantFragments = {
      {"acm", {"https://eiga.moi"}},
      {"aither", {"https://aither.cc"}},
      {"ant", {"tracker.anthelion.me"}},
      {"ar", {"tracker.alpharatio"}},
      {"asc", {"amigos-share.club"}},
      {"az", {"tracker.avistaz.to"}},
      {"bhd", {"https://beyond-hd.me", "tracker.beyond-hd.me"}},
      {"bjs", {"tracker.bj-share.info"}},
      {"blu", {"https://blutopia.cc"}},
      {"bt", {"t.brasiltracker.org"}},
      {"btn", {"https://broadcasthe.net", "https://landof.tv", "https://backup.landof.tv", "landof.tv/"}},
      {"cbr", {"capybarabr.com"}},
      {"cz", {"tracker.cinemaz.to"}},
      {"czt", {"tracker.czteam.club"}},
      {"dc", {"tracker.digitalcore.club", "trackerprxy.digitalcore.club"}},
      {"dp", {"https://darkpeers.org"}},
      {"ff", {"tracker.funfile.org"}},
      {"fl", {"tracker.filelist", "reactor.filelist.io"}},
      {"gpw", {"https://greatposterwall.com"}},
      {"hdb", {"https://hdbits.org"}},
      {"hds", {"hd-space.pw"}},
      {"hdt", {"https://hd-torrents.net"}},
      {"hhd", {"https://homiehelpdesk.net"}},
      {"ihd", {"https://infinityhd.net"}},
      {"is", {"https://immortalseed.me"}},
      {"itt", {"https://itatorrents.xyz"}},
      {"lcd", {"locadora.cc"}},
      {"ldu", {"theldu.to"}},
      {"lst", {"https://lst.gg"}},
      {"lt", {"https://lat-team.com"}},
      {"lume", {"https://luminarr.me"}},
      {"mns", {"https://mens.tracker"}},
      {"mtv", {"tracker.morethantv"}},
      {"nbl", {"tracker.nebulance"}},
      {"oe", {"https://onlyencodes.cc"}},
      {"otw", {"https://oldtoons.world"}},
      {"phd", {"tracker.privatehd"}},
      {"pt", {"https://portugas.org"}},
      {"ptp", {"passthepopcorn.me"}},
      {"pts", {"https://www.ptskit.org"}},
      {"ras", {"https://rastastugan.org"}},
      {"rf", {"https://reelflix.xyz", "https://reelflix.cc"}},
      {"rtf", {"peer.retroflix"}},
      {"sam", {"https://samaritano.cc"}},
      {"sp", {"https://seedpool.org"}},
      {"spd", {"ramjet.speedapp.io", "ramjet.speedapp.to", "ramjet.speedappio.org"}},
      {"stc", {"https://skipthecommericals.xyz"}},
      {"thr", {"torrenthr"}},
      {"tl", {"tracker.torrentleech", "tracker.tleechreload"}},
      {"tlz", {"https://tlzdigital.com/"}},
      {"tos", {"https://theoldschool.cc"}},
      {"ttr", {"https://torrenteros.org"}},
      {"tvc", {"https://tvchaosuk.com"}},
      {"ulcx", {"https://upload.cx"}},
      {"yus", {"https://yu-scene.net"}},
      {"znth", {"https://zenithtorrents.org"}},
  };
  // A plain local struct without operator==, which is why the comments are compared field by field
  // further down.
  struct comment {
    std::string site, pattern;
    std::vector<std::string> aliases;
  };
  // Trackers whose pattern is written out by hand; the loop below adds the UNIT3D sites from the
  // settings.
  std::map<std::string, comment> wantComments = {
      {"hdb", {"https://hdbits.org", R"(id=(\d+))", {}}},
      {"btn", {"https://broadcasthe.net", R"(id=(\d+))", {}}},
      {"bhd", {"https://beyond-hd.me", R"(details/(\d+))", {}}},
      {"ptp", {"passthepopcorn.me", R"(torrentid=(\d+))", {}}},
      {"rtf", {"https://retroflix.club", R"((?i)retroflix\.club/browse/t/(\d+))", {}}},
  };
  // The UNIT3D sites with an address in the default settings.
  auto cfg = config::LoadEmbeddedDefaultConfig();
  ASSERT_TRUE(cfg) << cfg.error().Message();
  for (const std::string& id : trackers::trackersByKind(trackers::kKindUnit3D)) {
    auto it = cfg->Trackers.Trackers.find(id);
    if (it == cfg->Trackers.Trackers.end() || strings::TrimSpace(it->second.URL).empty()) continue;
    // The ID and address are lowered here just as the registered ones are below, so letter case
    // cannot cause a mismatch. The pattern captures the digits after a slash, such as 123 in
    // "/123".
    wantComments[strings::ToLower(id)] = {strings::ToLower(it->second.URL), R"(/(\d+))", {}};
  }
  // Without this guard operator[] would create an rf entry with an empty site, hiding that the
  // loop had not supplied it.
  ASSERT_TRUE(wantComments.contains("rf"));
  // Accepts either ending of the domain in any letter case and captures the digits after
  // /torrents/.
  wantComments["rf"].pattern = R"((?i)reelflix\.(?:xyz|cc)/torrents/(\d+))";
  wantComments["rf"].aliases = {"https://reelflix.cc"};

  std::map<std::string, std::vector<std::string>> fragments;
  std::map<std::string, comment> comments;
  std::map<std::string, std::string> announced;
  // Splits each row into three maps and enters a tracker only where it has that kind of rule, so
  // an absent rule shows up as an absent key.
  for (const auto& [tracker, rules] : config::TrackerClientRuleTable().Rows()) {
    std::string id = strings::ToLower(tracker);
    if (!rules.urlFragments.empty()) fragments[id] = rules.urlFragments;
    if (rules.commentID)
      comments[id] = {strings::ToLower(rules.commentID->site), rules.commentID->pattern, rules.commentID->aliases};
    if (!rules.announcedID.empty()) announced[id] = rules.announcedID;
  }
  EXPECT_EQ(fragments, wantFragments);
  // Equal sizes, together with every wanted key being present, rule out extra comment rules.
  EXPECT_EQ(comments.size(), wantComments.size());
  for (const auto& [id, want] : wantComments) {
    SCOPED_TRACE(id);
    // Checked first because operator[] would quietly add a missing entry.
    ASSERT_TRUE(comments.contains(id));
    EXPECT_EQ(comments[id].site, want.site);
    EXPECT_EQ(comments[id].pattern, want.pattern);
    EXPECT_EQ(comments[id].aliases, want.aliases);
  }
  EXPECT_EQ(announced, (std::map<std::string, std::string>{{"ant", "1"}}));
}

// The settings keep no address or key for CZT, whose home says so.
TEST_F(TrackerHomesTest, CZTEntryKeepsNoAddressOrKey) {
  // Find gives an optional, so a missing row stops the test before it is read.
  std::optional<config::TrackerSettingsRules> czt = config::TrackerSettingsRuleTable().Find("CZT");
  ASSERT_TRUE(czt);
  EXPECT_TRUE(czt->keepsNoAddressOrKey);
  // The flag must be set for CZT and for no other row.
  for (const auto& [tracker, rules] : config::TrackerSettingsRuleTable().Rows())
    EXPECT_EQ(rules.keepsNoAddressOrKey, tracker == "CZT") << tracker;
  config::Config c;
  // The lower-case key shows that the rule, registered as CZT, is matched whatever the case.
  c.Trackers.Trackers["czt"] = {};
  c.Trackers.Trackers["czt"].URL = "https://x.example";
  c.Trackers.Trackers["czt"].APIKey = "k";
  c.Trackers.Trackers["czt"].AnnounceURL = "https://x.example/a";
  ASSERT_TRUE(config::MergeMissingTrackerDefaults(&c));
  // The merge empties all three values but leaves the entry in place, since at() would throw
  // without it.
  EXPECT_EQ(c.Trackers.Trackers.at("czt").URL, "");
  EXPECT_EQ(c.Trackers.Trackers.at("czt").APIKey, "");
  EXPECT_EQ(c.Trackers.Trackers.at("czt").AnnounceURL, "");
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
  // ANT is chosen although ptp comes before it, so the list's order does not decide between the
  // two.
  EXPECT_EQ(resolveTrackerPolicy(m)->name, "ANT");
  m.Trackers = {" PTP"};  // not trimmed
  EXPECT_FALSE(resolveTrackerPolicy(m));
  m.Trackers = {"hdb"};
  EXPECT_EQ(resolveTrackerPolicy(m)->name, "HDB");

  struct Case {
    std::vector<std::string> trackers;
    int64_t size;
    // The piece size limit asked for, in MiB; nullopt asks for none.
    std::optional<int64_t> mib;
    // The largest piece size as a power of two: 8 MiB is 2^23, so 8 gives 23.
    unsigned max;
    // An exact piece size as a power of two, or nullopt where none is fixed.
    std::optional<unsigned> exp;
  };
  // Without a tracker the ceiling is 27, and both 3, no power of two, and 256, which is 2^28,
  // leave it there. HDB lowers 128 MiB to 24. For PTP, 60817408 bytes is exactly 58 MiB and still
  // gives 16, while one byte more gives 17. The last PTP row keeps its fixed 24 even though the
  // request lowers the ceiling to 23.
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
  // Writes a minimal single-file torrent. The comment lies outside the info dictionary, so padding
  // it changes the file's size and leaves the info alone.
  auto write = [&](const std::string& name, int64_t piece_len, size_t pad) {
    bencode::Dict info;
    info.emplace("name", "x");
    info.emplace("piece length", piece_len);
    info.emplace("length", int64_t{1});
    // One 20-byte hash is enough, as a single byte of content fits in one piece of any length.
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
    // Each pass adds the remaining difference to the padding. If the empty comment gave 100 bytes,
    // the padding for 256000 becomes 255900; the longer length prefix then makes 256005, and the
    // third pass, with 255895, fits. When the file is too large the unsigned difference wraps, and
    // the addition wraps back to a smaller padding.
    size_t pad = 0;
    std::string path;
    for (int i = 0; i < 3; ++i) {
      path = write(name, 1 << 16, pad);
      pad += want - fs::file_size(path);
    }
    return path;
  };
  std::string exact = sized("e.torrent", 256000);
  // Proves that three passes were enough, without which the limit checks would mean nothing.
  ASSERT_EQ(fs::file_size(exact), 256000u);
  // The limit is inclusive: 256000 bytes pass and 256001 do not.
  EXPECT_TRUE(validateTorrent(ant, exact, m));
  std::string over = sized("o.torrent", 256001);
  EXPECT_EQ(validateTorrent(ant, over, m).error().Message(), "ANT torrent file size 256001 exceeds max 256000");

  m.Trackers = {"HDB"};
  // 1 << 25 is 33554432, twice HDB's ceiling of 2^24.
  EXPECT_EQ(validateTorrent(resolveTrackerPolicy(m), write("h.torrent", 1 << 25, 0), m).error().Message(),
            "HDB piece size 33554432 exceeds max 16777216");
  m.Trackers = {"PTP"};
  // 20 GiB lies in the range where PTP fixes the exponent at 24, so a piece of 2^23 is refused for
  // being too small, not too large.
  m.SourceSize = int64_t{20} << 30;
  EXPECT_EQ(validateTorrent(resolveTrackerPolicy(m), write("p.torrent", 1 << 23, 0), m).error().Message(),
            "PTP requires piece size 16777216, got 8388608");
  // With size 0 no exact piece size is demanded, and the same 2^23 passes.
  m.SourceSize = 0;
  EXPECT_TRUE(validateTorrent(resolveTrackerPolicy(m), write("p0.torrent", 1 << 23, 0), m));
  // Without a policy even the file that ANT refused is accepted.
  EXPECT_TRUE(validateTorrent(std::nullopt, over, m));
}

}  // namespace
}  // namespace pomex::guishared
