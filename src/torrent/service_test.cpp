/*
 * Runs Service::Create end to end on real files in a temporary directory, then tests the piece
 * policy registry and the validation helpers on their own. The fixture puts a reporter in ctx_
 * that copies progress updates into events_, and Run empties that list before it calls Create, so
 * the messages read afterwards belong to the latest call. The last message tells which route the
 * call took: hashing, reuse, a client torrent or a provided one. Steps within a test build on the
 * files and torrents left by the steps before, so their order matters.
 */
#include "torrent/service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "api/progress.h"
#include "halyn/torrent/metainfo.h"
#include "base/error.h"
#include "testing/temp_dir.h"
#include "torrent/policy.h"
#include "torrent/validation.h"

namespace pomex::torrent {
namespace {

namespace fs = std::filesystem;
using halyn::torrent::MetaInfo;

struct Events {
  std::mutex mu;
  std::vector<api::UploadProgressUpdate> list;
  std::vector<std::string> Messages() {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (const auto& u : list) out.push_back(u.Status + ":" + u.Message);
    return out;
  }
};

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() : tmp_(dir_.Join("tmp").string()), service_(nullptr, tmp_) {
    // The rules are the trackers' own; these two stand in for a .torrent size limit and a piece cap.
    PiecePolicies().Register({"ANT", 27, {}, 256000}, 1);
    // The second field is a power of two, so HDB's pieces stop at 2^24 bytes, 16 MiB. The last
    // argument is a precedence where the lower number wins: for a release bound for both trackers,
    // ANT's policy applies.
    PiecePolicies().Register({"HDB", 24, {}, 0}, 3);
    fs::create_directories(tmp_);
    ctx_ = api::WithUploadProgressReporter(Context(), [this](const api::UploadProgressUpdate& u) {
      std::lock_guard lock(events_.mu);
      events_.list.push_back(u);
    });
  }

  Result<api::TorrentResult> Run(const api::PreparedMetadata& meta) {
    {
      std::lock_guard lock(events_.mu);
      events_.list.clear();
    }
    return service_.Create(ctx_, meta);
  }

  api::PreparedMetadata Meta(const fs::path& source) {
    api::PreparedMetadata m;
    m.SourcePath = source.string();
    return m;
  }

  testing::TempDir dir_;
  std::string tmp_;
  Service service_;
  Context ctx_;
  Events events_;
};

// Uses EXPECT because gtest's ASSERT macros need a void function. A file that fails to load gives
// an empty Info, so the caller's own checks fail as well.
halyn::torrent::Info InfoOf(const std::string& path) {
  Result<MetaInfo> mi = MetaInfo::Load(path);
  EXPECT_TRUE(mi);
  return mi ? *mi->UnmarshalInfo() : halyn::torrent::Info{};
}

TEST_F(ServiceTest, CreatesThenReusesAndRebuildsWhenStale) {
  dir_.WriteFile("Rel.2024/Rel.mkv", std::string(100000, 'm'));
  dir_.WriteFile("Rel.2024/Rel.nfo", "nfo");
  // Braces, brackets and a star are glob syntax. Read as a pattern, {odd}[1]*.mkv would look for
  // names that begin with odd1 and miss this file, so the count of two files below shows that the
  // name is matched literally.
  dir_.WriteFile("Rel.2024/Extras/{odd}[1]*.mkv", "extra");
  api::PreparedMetadata meta = Meta(dir_.Join("Rel.2024"));
  meta.FileList = {dir_.Join("Rel.2024/Rel.mkv").string(), dir_.Join("Rel.2024/Extras/{odd}[1]*.mkv").string()};
  meta.Trackers = {"BLU"};

  Result<api::TorrentResult> r = Run(meta);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Path, tmp_ + "/Rel.2024/Rel.2024.torrent");
  Result<MetaInfo> mi = MetaInfo::Load(r->Path);
  ASSERT_TRUE(mi);
  EXPECT_EQ(mi->InfoHashHex(), r->InfoHash);
  EXPECT_EQ(mi->CreatedBy, "uploaded with pomex using halyn");
  EXPECT_TRUE(mi->Announce.empty());
  EXPECT_TRUE(mi->Comment.empty());
  halyn::torrent::Info info = *mi->UnmarshalInfo();
  EXPECT_EQ(info.Name, "Rel.2024");
  EXPECT_EQ(info.Private, 1);
  ASSERT_EQ(info.Files.size(), 2u);  // the NFO is not wanted
  std::vector<std::string> ev = events_.Messages();
  // How many hashing updates arrive is left open, so the checks cover the first three messages and
  // the last two; five is the least for which these do not overlap.
  ASSERT_GE(ev.size(), 5u);
  EXPECT_EQ(ev[0], "running:Checking reusable torrent");
  EXPECT_EQ(ev[1], "running:Creating torrent with halyn");
  // The wanted files hold 100,000 + 5 bytes. In pieces of 32 KiB that is 100,005 / 32,768 = 3.05,
  // rounded up to 4.
  EXPECT_EQ(ev[2], "running:Hashing pieces... 0% (0/4 pieces)");
  EXPECT_EQ(ev[ev.size() - 2], "completed:Hashing complete");
  EXPECT_EQ(ev.back(), "completed:Torrent ready");
  EXPECT_EQ(events_.list.back().Tracker, "BLU");
  EXPECT_EQ(events_.list.back().Task, "torrent");

  r = Run(meta);
  ASSERT_TRUE(r);
  EXPECT_EQ(events_.Messages(), (std::vector<std::string>{"running:Checking reusable torrent",
                                                          "completed:Reusing existing torrent"}));
  // Same size, different bytes: still a match (no data is hashed on reuse).
  dir_.WriteFile("Rel.2024/Rel.mkv", std::string(100000, 'n'));
  r = Run(meta);
  ASSERT_TRUE(r);
  EXPECT_EQ(events_.Messages().back(), "completed:Reusing existing torrent");
  // A changed size makes the torrent stale.
  dir_.WriteFile("Rel.2024/Rel.mkv", std::string(100001, 'n'));
  r = Run(meta);
  ASSERT_TRUE(r);
  EXPECT_EQ(events_.Messages().back(), "completed:Torrent ready");
  // Force rehash ignores a valid torrent.
  meta.TorrentOverrides.Rehash = true;
  // With both flags set Rehash wins: NoHash alone would have ended in reuse of the torrent just
  // made.
  meta.TorrentOverrides.NoHash = true;
  r = Run(meta);
  ASSERT_TRUE(r);
  EXPECT_EQ(events_.Messages().back(), "completed:Torrent ready");
}

TEST_F(ServiceTest, ReuseOnlyAndProvidedTorrents) {
  dir_.WriteFile("Movie.mkv", "movie");
  api::PreparedMetadata meta = Meta(dir_.Join("Movie.mkv"));
  meta.TorrentOverrides.NoHash = true;
  Result<api::TorrentResult> r = Run(meta);
  ASSERT_FALSE(r);
  EXPECT_TRUE(errors::Is(r.error(), ErrNotFound));
  EXPECT_EQ(r.error().Message(), "torrent: no reusable torrent found with nohash enabled: not found");

  meta.TorrentOverrides.NoHash.reset();
  r = Run(meta);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(InfoOf(r->Path).Name, "Movie.mkv");
  // The adjacent place is found after the temp one is gone.
  fs::copy_file(r->Path, dir_.Join("Movie.mkv.torrent"));
  // Removing the working folder leaves the copy beside the source as the candidate to find.
  // r->InfoHash stays usable below because it is held in the result, not read from the file again.
  fs::remove_all(tmp_ + "/Movie.mkv");
  meta.TorrentOverrides.NoHash = true;
  Result<api::TorrentResult> adj = Run(meta);
  ASSERT_TRUE(adj) << adj.error().Message();
  EXPECT_EQ(adj->Path, dir_.Join("Movie.mkv.torrent").string());
  EXPECT_EQ(adj->InfoHash, r->InfoHash);

  // A .torrent as the source is used as it is, even under force rehash.
  api::PreparedMetadata provided = Meta(dir_.Join("Movie.mkv.torrent"));
  provided.TorrentOverrides.Rehash = true;
  Result<api::TorrentResult> p = Run(provided);
  ASSERT_TRUE(p);
  EXPECT_EQ(events_.Messages().back(), "completed:Using provided torrent");
  // The extension is matched without regard to case, so this folder is taken for a provided
  // torrent and refused, not hashed as a release.
  fs::create_directories(dir_.Join("X.TORRENT"));
  p = Run(Meta(dir_.Join("X.TORRENT")));
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), ErrInvalidInput);
  // A provided torrent that breaks the tracker policy fails the call.
  provided.Trackers = {"hdb"};
  provided.SourceSize = 1;
  // The lower-case hdb still finds the policy, since lookups ignore case; 2^15 against a cap of
  // 2^24 passes.
  EXPECT_TRUE(Run(provided));  // 32 KiB pieces are within HDB's cap
  EXPECT_FALSE(Run(Meta(dir_.Join("none.torrent"))));
  api::PreparedMetadata blank;
  blank.SourcePath = "  ";
  Result<api::TorrentResult> b = Run(blank);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), ErrInvalidInput);
}

TEST_F(ServiceTest, ClientAndSiblingCandidates) {
  dir_.WriteFile("Rel/a.mkv", "aaaa");
  api::PreparedMetadata meta = Meta(dir_.Join("Rel"));
  Result<api::TorrentResult> made = Run(meta);
  ASSERT_TRUE(made) << made.error().Message();
  fs::copy_file(made->Path, dir_.Join("client.torrent"));
  fs::copy_file(made->Path, dir_.Join("Rel/Rel.torrent"));  // .torrent files are never content
  fs::remove_all(tmp_ + "/Rel");

  meta.ClientTorrentPath = " " + dir_.Join("client.torrent").string() + " ";
  // With hashing ruled out, success has to come from an existing torrent, and the returned path
  // then shows which candidate won.
  meta.TorrentOverrides.NoHash = true;
  Result<api::TorrentResult> r = Run(meta);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Path, dir_.Join("client.torrent").string());
  EXPECT_EQ(events_.Messages().back(), "completed:Using client-provided torrent");

  // With a trailing slash the sibling place is inside the folder: Rel/Rel.torrent.
  meta.ClientTorrentPath.clear();
  meta.SourcePath = dir_.Join("Rel").string() + "/";
  r = Run(meta);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Path, dir_.Join("Rel/Rel.torrent").string());
  EXPECT_EQ(r->InfoHash, made->InfoHash);

  // A stale client torrent is passed over without error.
  dir_.WriteFile("Rel/b.mkv", "b");
  meta.ClientTorrentPath = dir_.Join("client.torrent").string();
  // The new file makes the client copy and Rel/Rel.torrent stale alike, so hashing has to be
  // allowed again for the run to succeed.
  meta.TorrentOverrides.NoHash.reset();
  r = Run(meta);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(events_.Messages().back(), "completed:Torrent ready");
  EXPECT_EQ(InfoOf(r->Path).Files.size(), 2u);
}

TEST_F(ServiceTest, SingleWantedFileAndStaging) {
  dir_.WriteFile("Pack/a.mkv", "aaaa");
  dir_.WriteFile("Pack/Extras/a,b.mkv", "bb");
  dir_.WriteFile("Pack/c.nfo", "c");
  api::PreparedMetadata meta = Meta(dir_.Join("Pack"));
  // Two spellings of one path collapse to a single wanted file. That makes a single-file torrent
  // named a.mkv, while the working folder keeps the release name Pack.
  meta.FileList = {dir_.Join("Pack/a.mkv").string(), dir_.Join("Pack/./a.mkv").string()};
  Result<api::TorrentResult> r = Run(meta);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Path, tmp_ + "/Pack/Pack.torrent");
  halyn::torrent::Info info = InfoOf(r->Path);
  EXPECT_EQ(info.Name, "a.mkv");
  EXPECT_FALSE(info.IsDir());

  meta.FileList = {dir_.Join("Pack/a.mkv").string(), dir_.Join("Pack/Extras/a,b.mkv").string()};
  meta.TorrentOverrides.Rehash = true;
  r = Run(meta);
  ASSERT_TRUE(r) << r.error().Message();
  info = InfoOf(r->Path);
  EXPECT_EQ(info.Name, "Pack");
  ASSERT_EQ(info.Files.size(), 2u);
  // Upper case sorts before lower case in byte order, so Extras comes ahead of a.mkv.
  EXPECT_EQ(info.Files[0].Path, (std::vector<std::string>{"Extras", "a,b.mkv"}));
  // rfind with position 0 returns 0 when the name starts with the prefix, so this fails on a
  // staging folder that outlives Create.
  for (const auto& e : fs::directory_iterator(tmp_)) {
    EXPECT_NE(e.path().filename().string().rfind("wanted-files-", 0), 0u) << "staging left behind";
  }

  meta.FileList = {dir_.Join("Pack").string()};
  Result<createSpec> spec = resolveCreateSpec(meta.SourcePath, tmp_, meta);
  ASSERT_FALSE(spec);
  EXPECT_EQ(spec.error().Message(), "torrent: wanted file \"" + dir_.Join("Pack").string() + "\" is outside source root \"" +
                                        dir_.Join("Pack").string() + "\"");
  meta.FileList = {dir_.Join("Pack/Extras").string()};
  spec = resolveCreateSpec(meta.SourcePath, tmp_, meta);
  ASSERT_FALSE(spec);
  EXPECT_EQ(spec.error().Message(), "torrent: wanted file \"" + dir_.Join("Pack/Extras").string() + "\" is not a regular file");

  Service no_tmp(nullptr, "");
  // Clears the bad wanted list so that the missing tmp root is what fails the call.
  meta.FileList.clear();
  Result<api::TorrentResult> nt = no_tmp.Create(Context(), meta);
  ASSERT_FALSE(nt);
  EXPECT_EQ(nt.error().Message(), "torrent: tmp root is required");
}

TEST_F(ServiceTest, ANTSizeLimitHoldsAtCreation) {
  // 1024 files of 64 KiB: 2^15 pieces (2048 of them) plus a long file list exceed 256,000 bytes,
  // while 2^16 pieces fit. The name length is tuned from a first build without the limit.
  const int kFiles = 1024;
  std::string content(64 * 1024, 'z');
  // 1000 + i runs from 1000 to 2023, so the number has four digits for each file and the names are
  // unique and equally long: len characters plus .bin.
  auto name = [](int i, size_t len) {
    std::string n = std::to_string(1000 + i) + "-";
    n.resize(len, 'n');
    return n + ".bin";
  };
  size_t len = 150;
  for (int i = 0; i < kFiles; ++i) dir_.WriteFile("ANT.Rel/" + name(i, len), content);
  api::PreparedMetadata meta = Meta(dir_.Join("ANT.Rel"));
  Result<api::TorrentResult> plain = Run(meta);
  ASSERT_TRUE(plain) << plain.error().Message();
  const auto plain_size = static_cast<int64_t>(fs::file_size(plain->Path));
  // The sizes worked out below assume this piece length: 2,048 hashes of 20 bytes take 40,960
  // bytes, against 20,480 at 2^16.
  ASSERT_EQ(InfoOf(plain->Path).PieceLength, 1 << 15);
  const int64_t target = 256000 + 8000;  // over the limit at 2^15, under it at 2^16 (20,480 bytes less)
  // One more character per name adds 1,024 bytes in total. A first build of 228,000 bytes, say,
  // gives (264,000 - 228,000) / 1,024 = 35, so len becomes 185. The division drops less than 1,024
  // bytes, which keeps the 2^15 torrent above the limit.
  len = static_cast<size_t>(static_cast<int64_t>(len) + (target - plain_size) / kFiles);
  // The torrent stores a name with its decimal length in front; the estimate counts on that prefix
  // keeping the three digits it has in the first build (154).
  ASSERT_GT(len, 100u);
  ASSERT_LT(len, 999u);
  for (int i = 0; i < kFiles; ++i) fs::rename(dir_.Join("ANT.Rel/" + name(i, 150)), dir_.Join("ANT.Rel/" + name(i, len)));

  meta.Trackers = {"ANT"};
  Result<api::TorrentResult> ant = Run(meta);
  ASSERT_TRUE(ant) << ant.error().Message();
  EXPECT_EQ(events_.Messages().back(), "completed:Torrent ready");
  EXPECT_LE(fs::file_size(ant->Path), 256000u);
  EXPECT_EQ(InfoOf(ant->Path).PieceLength, 1 << 16);
  // The torrent now passes ANT's check, so the next run reuses it instead of hashing again.
  Result<api::TorrentResult> again = Run(meta);
  ASSERT_TRUE(again);
  EXPECT_EQ(events_.Messages().back(), "completed:Reusing existing torrent");
  EXPECT_EQ(again->InfoHash, ant->InfoHash);
}

// A lower precedence number wins whatever the order of the names asked for, and a second Register
// replaces the tracker's policy and precedence together.
TEST(PiecePolicyRegistryTest, PrecedenceDecidesAndNamesAreNotTrimmed) {
  PiecePolicyRegistry r;
  r.Register({"TB", 20, {}, 0}, 2);
  r.Register({"TA", 21, {}, 0}, 1);
  EXPECT_EQ(r.For({"tb", "ta"})->name, "TA");
  EXPECT_EQ(r.For({"tb"})->maxPieceExp, 20u);
  EXPECT_FALSE(r.For({" TB"}));
  EXPECT_FALSE(r.For({}));
  r.Register({"TB", 22, {}, 0}, 0);
  EXPECT_EQ(r.For({"ta", "tb"})->name, "TB");
  EXPECT_EQ(r.For({"tb"})->maxPieceExp, 22u);
}

TEST(ValidationTest, ContentAndNames) {
  testing::TempDir dir;
  dir.WriteFile("Rel/a.mkv", "aa");
  dir.WriteFile("Rel/Sub/Thumbs.db", "x");
  dir.WriteFile("Rel/@eaDir/x.mkv", "x");
  dir.WriteFile("Rel/old.torrent", "x");
  dir.WriteFile("Rel/b.nfo", "b");
  fs::create_symlink(dir.Join("gone"), dir.Join("Rel/broken"));
  Result<std::vector<sourceContentFile>> files = diskContentFiles(dir.Join("Rel").string());
  ASSERT_TRUE(files) << files.error().Message();
  EXPECT_EQ(*files, (std::vector<sourceContentFile>{{"a.mkv", 2}, {"b.nfo", 1}}));
  EXPECT_EQ(globLiteral("S01/Ep{1}*.mkv"), "{S01/Ep[{]1[}][*].mkv}");
  EXPECT_EQ(globLiteral("a[b]?"), "{a[[]b][?]}");
  EXPECT_TRUE(sameContentSet({{"b", 1}, {"a", 2}}, {{"a", 2}, {"b", 1}}));
  EXPECT_FALSE(sameContentSet({{"a", 2}}, {{"a", 3}}));
  EXPECT_EQ(progressPercent(1, 3), 33);
  EXPECT_EQ(progressPercent(2, 3), 67);
  // Halves round up: 1 of 200 is 0.5 percent and reports 1. A total of 0 gives 0 instead of a
  // division by zero.
  EXPECT_EQ(progressPercent(1, 200), 1);
  EXPECT_EQ(progressPercent(5, 0), 0);
  EXPECT_TRUE(halynIgnoredPath("x/@EADIR", true));
  EXPECT_TRUE(halynIgnoredPath("desktop.ini", false));
  // The file endings apply to files alone, so a folder of that name is kept.
  EXPECT_FALSE(halynIgnoredPath("desktop.ini", true));

  api::PreparedMetadata meta;
  meta.SourcePath = dir.Join("Rel").string();
  // A list with nothing but blanks is an error. It does not fall back to the whole folder as an
  // empty list does.
  meta.FileList = {" "};
  Result<expectedFiles> e = expectedTorrentFiles(meta);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Message(), "torrent: no valid wanted files");
}

}  // namespace
}  // namespace pomex::torrent
