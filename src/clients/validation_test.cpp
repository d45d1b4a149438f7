/*
 * Checks how found torrents are accepted, cleaned and chosen, with torrents built in memory and
 * local fake HTTP servers. The release and torrent helpers agree on Rel, f0.mkv and f1.mkv, so a
 * plain pair passes the path check and a case can change one thing. Selection tests go through
 * SelectFixture: a torrent is added first, which yields its hash, and a run then lets the code
 * under test fetch it by that hash. The fixture's data root outlives a run, so a file written by
 * one is found by the next. The recheck test talks to its own server through a qBittorrent client.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "bencode/bencode.h"
#include "clients/internal.h"
#include "clients/test_util.h"
#include "testing/fake_server.h"
#include "testing/temp_dir.h"
#include "torrent/service.h"

namespace pomex::clients::internal {
namespace {

namespace fs = std::filesystem;
using testutil::BuildTorrent;

// Typed as int64_t like the piece lengths, so products such as 32 * MiB are formed in 64 bits.
constexpr int64_t MiB = 1 << 20;

// The default of two files equals the count in folderTorrent, which the path check needs. The
// shared folder "media/rel" contains the torrent's "rel".
api::PreparedMetadata folderRelease(int files = 2) {
  api::PreparedMetadata m;
  m.SourcePath = "/media/Rel";
  for (int i = 0; i < files; ++i) m.FileList.push_back("/media/Rel/f" + std::to_string(i) + ".mkv");
  return m;
}

// The piece count is given, not derived from the one-byte files. That lets a case claim 5000
// pieces of 4 MiB without such data, as validation does not compare the two.
std::string folderTorrent(int64_t piece, int64_t pieces, std::string name = "Rel") {
  return BuildTorrent(std::move(name), {{{"f0.mkv"}, 1}, {{"f1.mkv"}, 1}}, piece, pieces);
}

// The piece preference MTV's home registers, in force as its setting asks.
std::optional<trackerPieces> mtvPieces() {
  // Takes the preference from preferredTrackerPieces rather than writing the limit here, so the
  // selection tests use the values the code registers.
  config::Config cfg;
  cfg.Trackers.Trackers["MTV"].PreferMTV = true;
  return preferredTrackerPieces(cfg);
}

TEST(PreferredTrackerPiecesTest, FromTheTrackersSetting) {
  std::optional<trackerPieces> mtv = mtvPieces();
  ASSERT_TRUE(mtv);
  EXPECT_EQ(mtv->label, "MTV");
  EXPECT_EQ(mtv->maxPieceLength, 8 * MiB);
  config::Config cfg;
  EXPECT_FALSE(preferredTrackerPieces(cfg));
  // The MTV entry now exists but is switched off, and the two entries that are switched on stand
  // under other keys, so the result must still be empty.
  cfg.Trackers.Trackers["MTV"].PreferMTV = false;
  cfg.Trackers.Trackers["mtv"].PreferMTV = true;
  cfg.Trackers.Trackers["BTN"].PreferMTV = true;
  EXPECT_FALSE(preferredTrackerPieces(cfg)) << "only the tracker's own entry, under its id, asks";
}

// Rows sit on both sides of a limit where it matters, such as 4999 and 5000 pieces. clientMatch is
// expected apart from reason, because a torrent can break the piece limits and still be the
// client's copy.
TEST(ValidateTorrentDataTest, ReasonsAndPieceLimits) {
  struct Case {
    const char* name;
    std::string data;
    bool mtv;
    std::string reason;
    bool clientMatch;
  };
  api::PreparedMetadata meta = folderRelease();
  std::vector<Case> cases = {
      {"not bencode", "garbage", false, "load_failed", false},
      {"other files", folderTorrent(MiB, 10, "Other"), false, "path_mismatch", false},
      {"no pieces", folderTorrent(MiB, 0), false, "piece_metadata_invalid", false},
      {"valid", folderTorrent(MiB, 10), false, "", true},
      {"5000 x 4 MiB", folderTorrent(4 * MiB, 5000), false, "piece_constraints", true},
      {"4999 x 4 MiB", folderTorrent(4 * MiB, 4999), false, "", true},
      {"5000 x 8 MiB", folderTorrent(8 * MiB, 5000), false, "", true},
      {"8000 x 8 MiB", folderTorrent(8 * MiB, 8000), false, "piece_constraints", true},
      {"8000 x 8 MiB, MTV", folderTorrent(8 * MiB, 8000), true, "", true},
      {"12000 x 16 MiB", folderTorrent(16 * MiB, 12000), false, "piece_constraints", true},
      {"16 KiB pieces", folderTorrent(16384, 10), false, "piece_constraints", true},
  };
  for (const Case& c : cases) {
    // The empty expected hash leaves the hash check out, so each row reaches the check it is meant
    // for.
    torrentVerdict v = validateTorrentData("", c.data, c.mtv, false, meta);
    EXPECT_EQ(v.reason, c.reason) << c.name;
    EXPECT_EQ(v.clientMatch, c.clientMatch) << c.name;
    // An empty reason and valid must go together; one without the other fails here.
    EXPECT_EQ(v.valid, c.reason.empty()) << c.name;
  }
  // The size of the .torrent data itself: 256000 bytes pass, one more fails.
  std::string base = folderTorrent(MiB, 10);
  // Builds a torrent of exactly the wanted size by filling an extra top-level key. The total must
  // exceed the unpadded size, since the subtraction is unsigned.
  auto padded = [&](size_t total) {
    bencode::Dict extra;
    extra["x"] = std::string();
    std::string probe = BuildTorrent("Rel", {{{"f0.mkv"}, 1}, {{"f1.mkv"}, 1}}, MiB, 10, extra);
    // An upper bound for the filler. The empty value is written "0:", and a six-digit length takes
    // five bytes more, so the loop counts down and hits the size at fill - 5.
    size_t fill = total - probe.size();
    // The length prefix of the padding grows with it.
    for (size_t n = fill; n > 0; --n) {
      extra["x"] = std::string(n, 'p');
      std::string t = BuildTorrent("Rel", {{{"f0.mkv"}, 1}, {{"f1.mkv"}, 1}}, MiB, 10, extra);
      if (t.size() == total) return t;
    }
    // Reached when no filler length fits; the size assertions below then stop the test.
    return std::string();
  };
  std::string at = padded(256000), over = padded(256001);
  ASSERT_EQ(at.size(), 256000u);
  ASSERT_EQ(over.size(), 256001u);
  EXPECT_TRUE(validateTorrentData("", at, false, false, meta).valid);
  EXPECT_EQ(validateTorrentData("", over, false, false, meta).reason, "piece_constraints");

  torrentVerdict good = validateTorrentData("", base, false, false, meta);
  EXPECT_EQ(good.infoHash.size(), 40u);
  // The replaced hash keeps its 40 digits, so the refusal comes from their value and not from the
  // length.
  EXPECT_EQ(validateTorrentData("00" + good.infoHash.substr(2), base, false, false, meta).reason, "hash_mismatch");
  // Upper case must pass, because hashes are compared without regard to case.
  EXPECT_TRUE(validateTorrentData(strings::ToUpper(good.infoHash), base, false, false, meta).valid);
}

TEST(ValidateTorrentDataTest, SingleFilesAndDiscs) {
  api::PreparedMetadata single;
  single.SourcePath = "/media/Movie.mkv";
  single.FileList = {"/media/Movie.mkv"};
  // An empty path makes the torrent's name the whole file path, so there is no folder and the
  // release matches outright.
  std::string bare = BuildTorrent("Movie.mkv", {{{}, 5}}, MiB, 1);
  std::string inFolder = BuildTorrent("Movie", {{{"Movie.mkv"}, 5}}, MiB, 1);
  EXPECT_TRUE(validateTorrentData("", bare, false, false, single).valid);
  torrentVerdict v = validateTorrentData("", inFolder, false, false, single);
  EXPECT_EQ(v.reason, "path_mismatch");
  // The reason alone would look like a plain refusal; clientMatch is what keeps the torrent among
  // the validated ones.
  EXPECT_TRUE(v.clientMatch);
  api::PreparedMetadata disc;
  disc.SourcePath = "/media/The.Disc";
  disc.DiscType = "BDMV";
  // "THE.DISC" matches by the lower-case comparison, "The Disc" by the canonical names. Neither
  // disc case fills FileList, which the disc rule does not read.
  for (const char* name : {"THE.DISC", "The Disc"}) {
    EXPECT_TRUE(validateTorrentData("", BuildTorrent(name, {{{"BDMV", "index.bdmv"}, 5}}, MiB, 1), false, false, disc).valid) << name;
  }
  EXPECT_EQ(commonPath({"a/b/c", "a/b/d"}), "a/b");
  // The equal last component does not count once the first one differs.
  EXPECT_EQ(commonPath({"a/b", "x/b"}), "");
  EXPECT_EQ(commonPath({}), "");
}

// Mixes keys that must go with keys that may stay, then compares the whole key list, so a key
// wrongly kept fails as surely as one wrongly dropped.
TEST(SanitizeTest, TrackersAndCommentGoTheInfoHashStays) {
  bencode::Dict extra;
  extra["announce"] = "https://t/a";
  extra["announce-list"] = bencode::List{bencode::List{"https://t/a"}};
  extra["comment"] = "https://aither.cc/torrents/1";
  extra["url-list"] = "https://seed/";
  extra["created by"] = "pomex";
  extra["creation date"] = 1700000000;
  // An allowed key with an empty value: it must be missing from the result, unlike "created by".
  extra["encoding"] = "";
  extra["private-junk"] = "x";
  std::string data = BuildTorrent("Rel", {{{"f0.mkv"}, 1}, {{"f1.mkv"}, 1}}, MiB, 3, extra);
  Result<std::string> clean = sanitizeTorrentData(data);
  ASSERT_TRUE(clean);
  Result<bencode::Value> v = bencode::Decode(*clean);
  ASSERT_TRUE(v);
  std::vector<std::string> keys;
  for (const auto& [k, _] : v->AsDict()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"created by", "creation date", "info"}));
  api::PreparedMetadata meta = folderRelease();
  // Both sides hash the info bytes, so equality shows that cleaning carried them over unchanged.
  EXPECT_EQ(validateTorrentData("", *clean, false, false, meta).infoHash, validateTorrentData("", data, false, false, meta).infoHash);
}

// Holds one release, its data directory and a fake proxy that serves exports by hash.
// exportedHashes keeps the order of the requests, failed ones included, so a test can prove that
// an export did or did not happen.
struct SelectFixture {
  testing::TempDataRoot root;
  config::Config cfg;
  testutil::LinesLogger log;
  testing::FakeServer proxy;
  api::PreparedMetadata meta = folderRelease();
  std::map<std::string, std::string> exports;  // hash -> torrent
  std::vector<std::string> exportedHashes;

  SelectFixture() {
    cfg.MainSettings.DBPath = root.DBPath().string();
    // The handler captures this and works on the fixture's maps, so the fixture has to stay where
    // it was built.
    proxy.Handle("POST", "/api/v2/torrents/export", [this](const testing::RecordedRequest& r) {
      std::string h = r.FormValue("hash");
      exportedHashes.push_back(h);
      auto it = exports.find(h);
      // An unknown hash answers 404, which exportTorrent returns as an error and the selection
      // skips.
      if (it == exports.end()) return testing::FakeResponse::Text("", 404);
      return testing::FakeResponse::Text(it->second);
    });
  }
  std::string add(std::string data) {
    // The hash is taken before the data is moved into the map. It is filled even when the paths do
    // not match, so torrents of another release can be added too.
    std::string h = validateTorrentData("", data, false, false, meta).infoHash;
    exports[h] = std::move(data);
    return h;
  }
  // Passes a null client with the proxy switched on, so exports must take the HTTP route. The
  // slash added to the base address checks that it is trimmed before the path is joined.
  Result<selection> run(std::vector<std::string> hashes, bool mtv, bool max16) {
    std::vector<api::TorrentMatch> c;
    for (auto& h : hashes) {
      api::TorrentMatch m;
      m.Hash = h;
      c.push_back(m);
    }
    httpclient::Client http;
    return selectValidTorrent(Context::Background(), cfg, log, c, nullptr, &http, true, meta,
                              mtv ? mtvPieces() : std::nullopt, max16, proxy.BaseURL() + "/");
  }
};

TEST(SelectValidTorrentTest, BestRuleAndVerdict) {
  struct Case {
    const char* name;
    std::vector<int64_t> pieces;  // piece lengths, in candidate order
    bool mtv, max16;
    int64_t chosen;
    std::string verdict;
  };
  // The MTV limit is 8 MiB: a lone 16 MiB torrent is still chosen, but gets no verdict unless
  // max16 is set as well. With 16 and 2 MiB the shorter wins and carries the label.
  std::vector<Case> cases = {
      {"first wins without preferences", {4 * MiB, MiB}, false, false, 4 * MiB, "no_constraints"},
      {"max16: smaller below 16 MiB", {32 * MiB, 8 * MiB}, false, true, 8 * MiB, "16MiB"},
      {"max16: smaller stays", {4 * MiB, 8 * MiB}, false, true, 4 * MiB, "16MiB"},
      {"mtv: smallest, 16 MiB gives no verdict", {16 * MiB}, true, false, 16 * MiB, ""},
      {"mtv and max16", {16 * MiB}, true, true, 16 * MiB, "16MiB"},
      {"mtv: small", {16 * MiB, 2 * MiB}, true, false, 2 * MiB, "MTV"},
  };
  for (const Case& c : cases) {
    // A fresh fixture for each row, so that a file stored by one case cannot answer for the next.
    SelectFixture f;
    std::vector<std::string> hashes;
    std::map<std::string, int64_t> pieceOf;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      // The second file's length changes with the index, which gives each torrent its own info
      // hash even at equal piece lengths.
      std::string h = f.add(BuildTorrent("Rel", {{{"f0.mkv"}, 1}, {{"f1.mkv"}, int64_t(i + 1)}}, c.pieces[i], 10));
      hashes.push_back(h);
      pieceOf[h] = c.pieces[i];
    }
    Result<selection> r = f.run(hashes, c.mtv, c.max16);
    ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
    // A hash that was not added looks up as 0 in the map, so a missing choice fails here too.
    EXPECT_EQ(pieceOf[r->hash], c.chosen) << c.name;
    EXPECT_EQ(r->verdict, c.verdict) << c.name;
    EXPECT_EQ(r->validated.size(), c.pieces.size()) << c.name;
    // The chosen torrent is written, cleaned, and its hash is the candidate's.
    Result<std::string> written = files::ReadFile(r->torrentPath, 1 << 20);
    ASSERT_TRUE(written);
    // Checks the file against the chosen hash, which proves that the bytes written belong to that
    // candidate and not to another one.
    EXPECT_EQ(validateTorrentData(r->hash, *written, c.mtv, c.max16, f.meta).reason, "") << c.name;
  }
}

TEST(SelectValidTorrentTest, StoredFileFirstThenExport) {
  SelectFixture f;
  EXPECT_TRUE(f.run({}, false, false)->hash.empty());
  std::string good = f.add(folderTorrent(MiB, 10));
  std::string wrong = f.add(BuildTorrent("Other", {{{"x.mkv"}, 1}}, MiB, 10));
  // The blank hash is skipped without a request. The wrong torrent is requested and refused for
  // its paths, and the loop goes on to the good one.
  Result<selection> first = f.run({" ", wrong, good}, false, false);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(first->hash, good);
  EXPECT_EQ(f.exportedHashes, (std::vector<std::string>{wrong, good}));
  EXPECT_TRUE(f.log.Has(api::LogLevel::kDebug, "clients: exported torrent failed validation for " + wrong + ": path_mismatch"));
  // Next time the stored file validates: no export at all.
  f.exportedHashes.clear();
  Result<selection> again = f.run({good}, false, false);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->hash, good);
  EXPECT_TRUE(f.exportedHashes.empty());
  // Another candidate's hash: the stored file mismatches and that candidate is exported.
  std::string other = f.add(BuildTorrent("Rel", {{{"f0.mkv"}, 1}, {{"f1.mkv"}, 9}}, MiB, 10));
  Result<selection> third = f.run({other}, false, false);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->hash, other);
  EXPECT_EQ(f.exportedHashes, std::vector<std::string>{other});
  // A single-file release in a folder torrent: validated as a client match, never chosen.
  SelectFixture s;
  s.meta.SourcePath = "/media/Movie.mkv";
  s.meta.FileList = {"/media/Movie.mkv"};
  std::string h = s.add(BuildTorrent("Movie", {{{"Movie.mkv"}, 5}}, MiB, 1));
  // The torrent is a client match but not valid, so it is listed in validated while the hash stays
  // empty.
  Result<selection> only = s.run({h}, false, false);
  ASSERT_TRUE(only);
  EXPECT_TRUE(only->hash.empty());
  EXPECT_EQ(only->validated.size(), 1u);
  // Through the proxy a forced recheck is only logged.
  SelectFixture p;
  p.meta.ClientOverrides.ForceRecheck = true;
  std::string ph = p.add(folderTorrent(MiB, 10));
  ASSERT_TRUE(p.run({ph}, false, false));
  EXPECT_TRUE(p.log.Has(api::LogLevel::kDebug, "clients: force-recheck requested for " + ph + " but direct qBittorrent access is unavailable"));
  // The single request is the export; no recheck was sent through the proxy.
  EXPECT_EQ(p.proxy.RequestCount(), 1u);
}

// Runs once with a check that ends and once with one that never does, so both ways out of the
// polling loop are covered.
TEST(ForceRecheckTest, PollsUntilTheCheckEndsOrTimesOut) {
  for (bool endless : {false, true}) {
    testing::FakeServer s;
    std::atomic<int> polls{0};
    s.Respond("POST", "/api/v2/torrents/recheck", testing::FakeResponse::Text(""));
    s.Handle("GET", "/api/v2/torrents/info", [&](const testing::RecordedRequest&) {
      int n = ++polls;
      // Polls 1 and 2 report checking and poll 3 reports uploading, hence the three polls expected
      // below.
      std::string state = endless || n < 3 ? "checkingUP" : "uploading";
      return testing::FakeResponse::JSON(R"([{"hash":"h","state":")" + state + R"("}])");
    });
    qbittorrent::Config qc;
    qc.Host = s.BaseURL();
    qbittorrent::Client client(qc);
    testutil::LinesLogger log;
    // The endless check's limit leaves a loaded machine time for its first poll to arrive; the
    // other's is only a backstop.
    Status st = forceRecheckTorrent(Context::Background(), &client, "h", log, std::chrono::milliseconds(10),
                                    endless ? std::chrono::milliseconds(2000) : std::chrono::milliseconds(120000));
    if (endless) {
      ASSERT_FALSE(st);
      // Compares the start of the message alone: the limit may pass in a request or in the sleep,
      // and both places build this same beginning.
      EXPECT_TRUE(strings::HasPrefix(st.error().Message(), "clients: qbit recheck h timed out: ")) << st.error().Message();
    } else {
      ASSERT_TRUE(st) << st.error().Message();
      EXPECT_EQ(polls.load(), 3);
      EXPECT_TRUE(log.Has(api::LogLevel::kDebug, "clients: qBittorrent recheck completed for h"));
    }
    // Guards the two index accesses that follow: the recheck request must come first and a status
    // poll second.
    ASSERT_GE(s.RequestCount(), 2u);
    EXPECT_EQ(s.Requests()[0].path, "/api/v2/torrents/recheck");
    EXPECT_EQ(s.Requests()[1].query, (testing::Pairs{{"hashes", "h"}, {"limit", "1"}}));
  }
}

}  // namespace
}  // namespace pomex::clients::internal
