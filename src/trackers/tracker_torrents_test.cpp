/*
 * Runs the upload torrent functions on real files in a temporary folder and reads the results back
 * independently: through libtorrent for outer fields and hashes, through the bencode decoder where
 * exact info bytes matter. A test puts a candidate torrent in the record's TorrentPath, or hands
 * paths straight to the writers, and compares the hash with that of a torrent built from scratch
 * with the expected info keys. A leftover key or a changed value therefore shows up as a different
 * hash. The table test for announce and source works on settings alone and touches no files.
 */
#include "trackers/tracker_torrents.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "paths/release.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"
#include "trackers/test_fakes.h"

namespace pomex::trackers {
namespace {

namespace fs = std::filesystem;
using testfakes::BuildTorrent;
using testfakes::ReadWithLibtorrent;

// Each test makes its own Fixture, so no release folder is shared between tests. dir has to stay
// declared before db, because members are initialised in declaration order and db is built from
// dir.
struct Fixture {
  testing::TempDir dir;
  std::string db = dir.Join("db.sqlite").string();
  api::PreparedMetadata meta;
  Fixture() {
    // Same name and same 40000 bytes as the payload WriteReused describes, so record and torrent
    // agree.
    dir.WriteFile("media/Movie.2020.mkv", std::string(40000, 'x'));
    meta.SourcePath = dir.Join("media/Movie.2020.mkv").string();
  }
  // A reused torrent with a source of another site, an unknown key, trackers and nodes.
  std::string WriteReused(bool unsorted = false) {
    bencode::Dict outer{{"announce", "https://old.example/announce"},
                        {"nodes", bencode::List{bencode::Value("n")}},
                        {"comment", "old"},
                        {"creation date", 1700000000}};
    // "source" and "entropy" go inside info, unlike the outer keys above, so removing or replacing
    // them changes the info hash.
    auto t = BuildTorrent("Movie.2020.mkv", std::string(40000, 'x'), {{"source", "OLD"}, {"entropy", "abc"}},
                          unsorted, outer);
    // Writing the file does not select it: the caller must store the returned path in
    // meta.TorrentPath.
    return dir.WriteFile("in/Movie.2020.torrent", t.bytes).string();
  }
};

TEST(TrackerTorrentsTest, ArtifactsReadBackByLibtorrentCarryAnnounceSourceAndTheirOwnHash) {
  Fixture f;
  f.meta.TorrentPath = f.WriteReused();
  config::TrackerConfig tc;
  // The blanks around the URL must be trimmed; the announce and the single tier below are compared
  // without them.
  tc.AnnounceURL = "  https://tracker.example/announce/PASSKEY  ";

  auto prepared = PrepareTrackerUploadTorrent(f.db, "ptp", f.meta, tc);
  ASSERT_TRUE(prepared) << prepared.error().Message();
  std::string artifact = prepared->TorrentPath;
  EXPECT_EQ(fs::path(artifact).filename(), "[ptp].Movie.2020.mkv.torrent");
  nlohmann::json got = ReadWithLibtorrent(artifact);
  ASSERT_TRUE(got.is_object());
  EXPECT_EQ(got["announce"], "https://tracker.example/announce/PASSKEY");
  EXPECT_EQ(got["tiers"], nlohmann::json::parse(R"([["https://tracker.example/announce/PASSKEY"]])"));
  // The tracker was passed as "ptp": the file name keeps lower case, while the tag comes from the
  // tracker's row.
  EXPECT_EQ(got["source"], "PTP");
  EXPECT_EQ(got["comment"], "pomex");
  EXPECT_EQ(got["created_by"], "uploaded with pomex");
  EXPECT_EQ(got["nodes"], false);
  EXPECT_EQ(got["private"], true);
  // The info dictionary holds the record's keys only: "entropy" is gone.
  EXPECT_EQ(got["entropy"], "");
  const std::string content(40000, 'x');
  // Built afresh with "source" as the only extra key, so a surviving "entropy" or the old tag
  // would give another hash.
  EXPECT_EQ(got["hash"], BuildTorrent("Movie.2020.mkv", content, {{"source", "PTP"}}).InfoHash());

  // The neutral upload torrent lost announce, source and "entropy", and has the hash of what it holds.
  std::string upload = uploadTorrentCleanPath(f.db, f.meta);
  // f.meta was passed by value and still names the reused torrent; the neutral file is found from
  // the release, not from prepared.
  nlohmann::json neutral = ReadWithLibtorrent(upload);
  EXPECT_EQ(neutral["announce"], "");
  EXPECT_EQ(neutral["source"], "");
  EXPECT_EQ(neutral["entropy"], "");
  EXPECT_EQ(neutral["hash"], BuildTorrent("Movie.2020.mkv", content).InfoHash());
  struct stat st {};
  ASSERT_EQ(::stat(artifact.c_str(), &st), 0);
  // Owner read and write only, since the announce URL inside the artifact contains the passkey.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The info dictionary is written from the info record every time: canonical key order, the
// record's keys only, even when the source does not change.
TEST(TrackerTorrentsTest, InfoIsReencodedFromTheRecord) {
  Fixture f;
  const std::string content(40000, 'x');
  // Differs from the canonical form in two ways: an extra key and, through the last argument,
  // unsorted keys.
  auto original = BuildTorrent("Movie.2020.mkv", content, {{"x-extra", "1"}}, true);
  std::string in = f.dir.WriteFile("in/orig.torrent", original.bytes).string();
  std::string out = f.dir.Join("out/upload.torrent").string();
  const std::string canonical = BuildTorrent("Movie.2020.mkv", content).InfoHash();
  // Guards the test itself: if both hashes were equal, a plain copy of info would pass the checks
  // below.
  ASSERT_NE(canonical, original.InfoHash());

  auto hash = WriteUploadTorrent(in, out);
  ASSERT_TRUE(hash) << hash.error().Message();
  EXPECT_EQ(*hash, canonical);
  EXPECT_EQ(ReadWithLibtorrent(out)["hash"], canonical);

  // An empty source tag leaves no "source" and the upload torrent's hash.
  std::string artifact = f.dir.Join("out/[x].torrent").string();
  auto same = WritePersonalizedTorrent(out, artifact, "https://a.example/announce", "", "  ");
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, canonical);

  // A source tag changes info, and the returned hash is that of the file written.
  auto changed = WritePersonalizedTorrent(out, artifact, "", "see https://a.example/t/1", "SRC");
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, BuildTorrent("Movie.2020.mkv", content, {{"source", "SRC"}}).InfoHash());
  nlohmann::json got = ReadWithLibtorrent(artifact);
  EXPECT_EQ(got["hash"], *changed);
  EXPECT_EQ(got["comment"], "see https://a.example/t/1");
  EXPECT_EQ(got["source"], "SRC");
}

// Multi-file torrents keep every file's length and path, empty optional members are left out,
// "private" stays as read, and a member of the wrong type is refused.
TEST(TrackerTorrentsTest, InfoRecordKeepsFilesAndRefusesWrongTypes) {
  Fixture f;
  bencode::Dict file1{{"length", 3},
                      {"path", bencode::List{bencode::Value("a"), bencode::Value("b.mkv")}},
                      {"md5sum", "zz"},
                      {"attr", ""}};
  // A zero length must survive: it is a real value, not an empty optional member, and want reuses
  // this same entry.
  bencode::Dict file2{{"length", 0}, {"path", bencode::List{bencode::Value("c")}}};
  // One 20-byte piece hash is enough, as 3 + 0 bytes fit into a single 16384-byte piece. "private"
  // is 0 to show that it is neither dropped nor turned into 1.
  bencode::Dict info{{"files", bencode::List{bencode::Value(file1), bencode::Value(file2)}},
                     {"name", "Pack"},
                     {"piece length", 16384},
                     {"pieces", std::string(20, 'p')},
                     {"private", 0},
                     {"name.utf-8", ""},
                     {"collections", bencode::List{bencode::Value("x")}}};
  bencode::Dict outer{{"info", bencode::Raw{bencode::Encode(bencode::Value(info))}}};
  std::string in = f.dir.WriteFile("in/pack.torrent", bencode::Encode(bencode::Value(outer))).string();
  std::string out = f.dir.Join("out/pack.torrent").string();
  ASSERT_TRUE(WriteUploadTorrent(in, out));
  auto data = files::ReadFile(out, 1 << 20);
  ASSERT_TRUE(data);
  bencode::DecodeOptions opts;
  // Keeps info as undecoded bytes, so the final comparison covers key order and encoding, which
  // the info hash depends on.
  opts.raw_top_level_keys = {"info"};
  auto written = bencode::Decode(*data, opts);
  ASSERT_TRUE(written);
  bencode::Dict want{
      {"files",
       bencode::List{bencode::Value(bencode::Dict{
                         {"length", 3}, {"path", bencode::List{bencode::Value("a"), bencode::Value("b.mkv")}}}),
                     bencode::Value(file2)}},
      {"name", "Pack"},
      {"piece length", 16384},
      {"pieces", std::string(20, 'p')},
      {"private", 0}};
  EXPECT_EQ(written->Find("info")->AsRaw().bytes, bencode::Encode(bencode::Value(want)));

  info["name"] = 7;
  // Raw holds bytes that are already encoded, so the changed name reaches outer only by encoding
  // info again.
  outer["info"] = bencode::Raw{bencode::Encode(bencode::Value(info))};
  std::string bad = f.dir.WriteFile("in/bad.torrent", bencode::Encode(bencode::Value(outer))).string();
  auto refused = WritePersonalizedTorrent(bad, f.dir.Join("out/bad.torrent").string(), "", "", "X");
  ASSERT_FALSE(refused);
  // rfind with position 0 is a prefix test; the decoder's detail after the prefix is left open.
  EXPECT_EQ(refused.error().Message().rfind("trackers: unmarshal torrent artifact info: ", 0), 0u)
      << refused.error().Message();
}

TEST(TrackerTorrentsTest, FieldsFollowEachTrackersRow) {
  // source and wantAnnounce count only when ok is true. With announce_url alone, BHDTV is still ok
  // but has an empty announce, because its row reads my_announce_url and does not require one;
  // "btn" without any address is refused.
  struct Case {
    std::string tracker;
    std::string announce, myAnnounce;
    bool ok;
    std::string source, wantAnnounce;
  } cases[] = {
      {"BLU", "https://a", "", false, "", ""},                 // no row
      {"SPD", "https://a", "", false, "", ""},                 // no row
      {"btn", "", "", false, "", ""},                          // announce required
      {"BTN", " https://b ", "", true, "BTN", "https://b"},
      {"BHDTV", "https://a", "", true, "BIT-HDTV", ""},        // my_announce_url only
      {"BHDTV", "https://a", "https://m", true, "BIT-HDTV", "https://m"},
      {"AZ", "", "", true, "AvistaZ", "https://tracker.avistaz.to/announce"},
      {"acm", "", "", true, "AsianCinema", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tracker + "/" + c.announce);
    config::TrackerConfig tc;
    tc.AnnounceURL = c.announce;
    tc.MyAnnounceURL = c.myAnnounce;
    auto f = trackerUploadTorrentFields(c.tracker, tc);
    EXPECT_EQ(f.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(f.source, c.source);
      EXPECT_EQ(f.announce, c.wantAnnounce);
    }
  }
  EXPECT_EQ(trackerTorrentArtifactName("Foo Bar/x", "R"), "[foo-bar-x].R.torrent");
  // Blanks are trimmed before they are replaced, so two of them give the default name and not
  // "--".
  EXPECT_EQ(trackerTorrentArtifactName("  ", "R"), "[tracker].R.torrent");
}

TEST(TrackerTorrentsTest, MissingOrUnreadableTorrentsAndDirectoriesInTheWay) {
  Fixture f;
  config::TrackerConfig tc;
  tc.AnnounceURL = "https://a.example/announce";
  // No candidate anywhere: the record comes back unchanged.
  auto none = PrepareTrackerUploadTorrent(f.db, "PTP", f.meta, tc);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->TorrentPath, "");
  // The same record is an error when the path is asked for directly; PrepareTrackerUploadTorrent
  // turns that case into success.
  auto resolved = ResolveUploadTorrentPath(f.db, f.meta);
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().Message(), "trackers: torrent file not found");
  // The sentinel must still be found beneath the "trackers: " prefix, so callers can test for it
  // without comparing text.
  EXPECT_TRUE(errors::Is(resolved.error(), ErrTorrentFileNotFound));

  // A candidate that is not bencode is passed on unchanged.
  api::PreparedMetadata bad = f.meta;
  bad.TorrentPath = f.dir.WriteFile("in/Bad.TORRENT", "not bencode").string();
  auto passed = ResolveUploadTorrentPath(f.db, bad);
  ASSERT_TRUE(passed);
  EXPECT_EQ(*passed, bad.TorrentPath);

  // A directory at the artifact's path fails the write and leaves no staged file behind.
  f.meta.TorrentPath = f.WriteReused();
  auto artifact = ResolveTrackerTorrentArtifactPath(f.db, "PTP", f.meta);
  ASSERT_TRUE(artifact);
  // Occupies the artifact's exact path with a directory, so the final replace step fails after the
  // earlier steps have succeeded.
  fs::create_directories(*artifact);
  auto failed = PrepareTrackerUploadTorrent(f.db, "PTP", f.meta, tc);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(),
            "trackers: replace torrent artifact: " + *artifact + " is a directory");
  // fs::remove throws on a directory that is not empty, so this also shows that nothing was moved
  // into it.
  fs::remove(*artifact);
  // The second round has to replace files that already exist, the case in which a backup could be
  // left over.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(PrepareTrackerUploadTorrent(f.db, "PTP", f.meta, tc));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(*artifact).parent_path()))
    if (e.path().filename() != paths::kReleaseOwnerFile) names.push_back(e.path().filename().string());
  // Directory order is unspecified. In byte order "M" (0x4D) comes before "[" (0x5B), hence the
  // order expected below.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Movie.2020.mkv.torrent", "[ptp].Movie.2020.mkv.torrent"}));
}

// "blu" has no row, as the table test shows, so the upper-cased id becomes the source tag. Only
// my_announce_url is set, and it must still end up as the announce address.
TEST(TrackerTorrentsTest, DryRunInjectionFallsBackToTheTrackerID) {
  Fixture f;
  f.meta.TorrentPath = f.WriteReused();
  config::TrackerConfig tc;
  tc.MyAnnounceURL = "https://m.example/announce";
  auto r = PrepareDryRunInjectionTorrent(f.db, "blu", f.meta, tc);
  ASSERT_TRUE(r) << r.error().Message();
  nlohmann::json got = ReadWithLibtorrent(r->TorrentPath);
  EXPECT_EQ(got["source"], "BLU");
  EXPECT_EQ(got["announce"], "https://m.example/announce");
}

}  // namespace
}  // namespace pomex::trackers
