/*
 * Checks the piece hasher from its planning helpers up to whole runs over real files in a
 * temporary folder. Lay turns paths and lengths into entries with running offsets, and these feed
 * the layout, the workload plan and the hasher alike. The digests are compared with SHA1 over the
 * same bytes joined in memory, so the expected values do not depend on the hasher.
 * RecordingDisplay logs the display calls as strings, which lets the tests check how far a run
 * came and in what order it reported.
 */
#include "halyn/torrent/hasher.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <mutex>

#include "halyn/torrent/metainfo.h"
#include "testing/temp_dir.h"

namespace pomex::halyn::torrent {
namespace {

constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = kKiB * 1024;
constexpr int64_t kGiB = kMiB * 1024;

// Each offset is the sum of the lengths before it, so lengths 10, 0, 6 and 16 give offsets 0, 10,
// 10 and 16. A zero-length file shares its offset with the file after it, which is the case the
// layout has to resolve.
std::vector<fileEntry> Lay(std::vector<std::pair<std::string, int64_t>> files) {
  std::vector<fileEntry> out;
  int64_t off = 0;
  for (auto& [p, len] : files) {
    out.push_back({p, len, off});
    off += len;
  }
  return out;
}

TEST(PieceLayoutTest, StartFilesAndLastPiece) {
  auto files = Lay({{"a", 10}, {"z", 0}, {"b", 6}, {"c", 16}});
  PieceLayout l = buildPieceLayout(files, 8, 4);
  EXPECT_EQ(l.totalSize, 32);
  EXPECT_EQ(l.lastPieceLength, 8);  // exact multiple: full last piece
  // Piece 1 starts at 8, inside a; piece 2 at 16, the zero-length z lies at 10 and is passed over.
  EXPECT_EQ(l.pieceStartFiles, (std::vector<size_t>{0, 0, 3, 3}));
  // Content shorter than one piece: the last piece is also the first, and its length is the 1000
  // bytes present, not the 32768 of a full piece.
  l = buildPieceLayout(Lay({{"a", 1000}}), 32768, 1);
  EXPECT_EQ(l.lastPieceLength, 1000);
  EXPECT_TRUE(buildPieceLayout(files, 8, 0).pieceStartFiles.empty());
}

TEST(WorkloadTest, RunsOfPieces) {
  EXPECT_EQ(hashChunkPieces(8 * kMiB, 1000, 8), 4);        // 32 MiB at a time
  // 100000 / (8 * 8) rounds down to 1562, which is below the 2048 pieces of 16 KiB that 32 MiB
  // would hold.
  EXPECT_EQ(hashChunkPieces(16 * kKiB, 100000, 8), 1562);  // many runs per worker
  // The result stays at least 1 for few pieces, for pieces above 32 MiB and even for no pieces, so
  // a worker that advances by it makes progress.
  EXPECT_EQ(hashChunkPieces(16 * kKiB, 10, 8), 1);
  EXPECT_EQ(hashChunkPieces(64 * kMiB, 5, 2), 1);
  EXPECT_EQ(hashChunkPieces(16 * kKiB, 0, 4), 1);
}

// One worker per processor: hashing is bound by SHA-1 on warm caches, so more threads than
// cores only add switching.
TEST(WorkloadTest, Plan) {
  struct Case {
    std::vector<std::pair<std::string, int64_t>> files;
    int64_t pieces;
    int64_t read;
    int workers;
  };
  const int c = 4;
  // Workers are expected to be the smaller of processors and pieces: 3 pieces on 4 processors give
  // 3, and no files give 0. The read size grows with the files. For two files of equal length it
  // goes from 1 MiB at 8 MiB each to 4 MiB at 10 MiB each, so these two rows enclose a threshold.
  const Case cases[] = {
      {{}, 0, 0, 0},
      {{{"a", 1000}}, 1, 64 * kKiB, 1},
      {{{"a", 100 * kMiB}}, 1000, 4 * kMiB, c},
      {{{"a", 4 * kGiB}}, 1000, 8 * kMiB, c},
      {{{"a", 4 * kGiB}}, 3, 8 * kMiB, 3},
      {{{"a", 4 * kKiB}, {"b", 4 * kKiB}}, 100, 256 * kKiB, c},
      {{{"a", 8 * kMiB}, {"b", 8 * kMiB}}, 100, kMiB, c},
      {{{"a", 10 * kMiB}, {"b", 10 * kMiB}}, 100, 4 * kMiB, c},
      {{{"a", kGiB}, {"b", kGiB}}, 100, 8 * kMiB, c},
  };
  for (const Case& k : cases) {
    WorkloadPlan p = planWorkload(Lay(k.files), k.pieces, c);
    EXPECT_EQ(p.readSize, k.read);
    EXPECT_EQ(p.workers, k.workers);
  }
}

// Log of display calls in arrival order. The lock is needed because hashing runs on several
// threads and progress can be reported from another thread than the test's.
class RecordingDisplay : public Displayer {
 public:
  void FinishProgress() override { Add("finish"); }
  bool IsBatch() const override { return false; }
  void ShowFiles(const std::vector<fileEntry>&, int workers) override { Add("files " + std::to_string(workers)); }
  void ShowProgress(int64_t total) override { Add("progress " + std::to_string(total)); }
  void ShowSeasonPackWarnings(const SeasonPackInfo&) override { Add("season"); }
  void UpdateProgress(int64_t, double) override { Add("update"); }
  // Returns a copy made under the lock, so the caller can walk it without holding the mutex.
  std::vector<std::string> events() {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  void Add(std::string e) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(e));
  }
  std::mutex mu_;
  std::vector<std::string> events_;
};

// The four files form 22777 bytes, hence 6 pieces of 4096 with a last one of 2297. Piece 2 covers
// 8192 to 12288 and so crosses from a over the empty file into b, which starts at 10000. Piece 3
// crosses from b into c at 15000.
TEST(HasherTest, HashesAcrossFilesLikeOneStream) {
  testing::TempDir dir;
  std::string a(10000, 'a'), b, c(7777, 'c');
  // 31 is odd, so the byte values repeat only every 256 positions, and a read that is off by a few
  // bytes inside b changes the digest.
  for (int i = 0; i < 5000; ++i) b += static_cast<char>(i * 31);
  auto files = Lay({{dir.WriteFile("a", a).string(), 10000},
                    {dir.WriteFile("empty", "").string(), 0},
                    {dir.WriteFile("b", b).string(), 5000},
                    {dir.WriteFile("c", c).string(), 7777}});
  std::string all = a + b + c;
  const int64_t piece = 4096;
  const int64_t n = (static_cast<int64_t>(all.size()) + piece - 1) / piece;
  // 0 names no worker count, and 100 is far more than the 6 pieces. The digests must be the same
  // for every count.
  for (int workers : {0, 1, 3, 4, 100}) {
    RecordingDisplay display;
    auto h = NewPieceHasher(files, piece, n, &display, false);
    ASSERT_TRUE(h->hashPieces(workers));
    for (int64_t p = 0; p < n; ++p) {
      // substr cuts the length at the end of the string, so the last piece is compared over its
      // 2297 bytes without a special case.
      EXPECT_EQ(h->piece(p), SHA1(std::string_view(all).substr(static_cast<size_t>(p * piece), piece)))
          << "piece " << p << " workers " << workers;
    }
    std::vector<std::string> ev = display.events();
    // A lower bound only: how many updates fall between "progress" and "finish" depends on how
    // long the run takes.
    ASSERT_GE(ev.size(), 4u);
    EXPECT_EQ(ev[0].rfind("files ", 0), 0u);
    EXPECT_EQ(ev[1], "season");
    EXPECT_EQ(ev[2], "progress " + std::to_string(n));
    EXPECT_EQ(ev.back(), "finish");
  }
}

TEST(HasherTest, FailsOnTruncatedAndMissingFiles) {
  testing::TempDir dir;
  // The entry claims 200 bytes but the file holds 100, as if it had shrunk since it was listed.
  // Hashing must fail instead of producing a digest of the shorter content.
  auto files = Lay({{dir.WriteFile("a", std::string(100, 'x')).string(), 200}});
  RecordingDisplay display;
  auto h = NewPieceHasher(files, 65536, 1, &display, false);
  Status st = h->hashPieces(0);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "failed to read file " + files[0].path + ": EOF");
  // "finish" is reserved for a completed run; a failed one must not report it.
  EXPECT_NE(display.events().back(), "finish");

  auto missing = Lay({{dir.Join("nope").string(), 5}});
  h = NewPieceHasher(missing, 65536, 1, &display, false);
  st = h->hashPieces(0);
  ASSERT_FALSE(st);
  // Only the start of the message is compared, because the rest is the system's own error text.
  EXPECT_EQ(st.error().Message().rfind("failed to open file " + missing[0].path + ": open ", 0), 0u);

  // A file grown after the walk is hashed only up to its recorded length.
  auto grown = Lay({{dir.WriteFile("g", "abcdef").string(), 3}});
  h = NewPieceHasher(grown, 65536, 1, &display, false);
  ASSERT_TRUE(h->hashPieces(0));
  EXPECT_EQ(h->piece(0), SHA1("abc"));
}

TEST(HasherTest, SuspiciousSeasonPackCanFail) {
  testing::TempDir dir;
  // Episodes 1 and 3 without 2 make the pack suspicious.
  auto files = Lay({{dir.WriteFile("Show.S01/Show.S01E01.mkv", "x").string(), 1},
                    {dir.WriteFile("Show.S01/Show.S01E03.mkv", "y").string(), 1}});
  RecordingDisplay display;
  auto h = NewPieceHasher(files, 65536, 1, &display, true);
  Status st = h->hashPieces(0);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "season pack is suspicious, and --fail-on-season-warning is enabled");
  // The run stops right after the warning is shown, before any progress is announced. With the
  // flag off, the same files hash normally.
  EXPECT_EQ(display.events().back(), "season");
  h = NewPieceHasher(files, 65536, 1, &display, false);
  EXPECT_TRUE(h->hashPieces(0));
}

// The bodies are 100 to 399 bytes long, 74850 in total, which makes 2 pieces. The first piece
// alone spans 276 files, so a worker that kept them all open would run past 64 descriptors.
TEST(HasherTest, ManySmallFilesStayUnderTheDescriptorLimit) {
  testing::TempDir dir;
  std::vector<std::pair<std::string, int64_t>> list;
  std::string all;
  for (int i = 0; i < 300; ++i) {
    std::string body(100 + i, static_cast<char>('a' + i % 26));
    list.emplace_back(dir.WriteFile("f" + std::to_string(1000 + i), body).string(), static_cast<int64_t>(body.size()));
    all += body;
  }
  auto files = Lay(list);
  const int64_t n = (static_cast<int64_t>(all.size()) + 65535) / 65536;
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be put
  // back without privileges.
  rlimit low = old;
  low.rlim_cur = 64;  // far fewer than the files one worker reads
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  RecordingDisplay display;
  auto h = NewPieceHasher(files, 65536, n, &display, false);
  // The status is examined only after the old limit is restored. A failed ASSERT returns from the
  // test at once and would leave later tests in this process with 64 descriptors.
  Status st = h->hashPieces(1);
  ::setrlimit(RLIMIT_NOFILE, &old);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(h->piece(0), SHA1(std::string_view(all).substr(0, 65536)));
}

TEST(CallbackDisplayerTest, FirstAndLastCalls) {
  std::vector<std::tuple<int64_t, int64_t, double>> calls;
  // The total given to ShowProgress is remembered for the later calls, and the rate arrives in
  // bytes per second and is passed on in MiB: 2 * 1048576 becomes 2.0.
  callbackDisplayer d([&](int64_t c, int64_t t, double r) { calls.emplace_back(c, t, r); });
  d.ShowProgress(10);
  d.UpdateProgress(5, 2 * 1048576.0);
  d.FinishProgress();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], std::make_tuple(int64_t{0}, int64_t{10}, 0.0));
  EXPECT_EQ(calls[1], std::make_tuple(int64_t{5}, int64_t{10}, 2.0));
  EXPECT_EQ(calls[2], std::make_tuple(int64_t{10}, int64_t{10}, 0.0));
  // An empty callback has to be skipped, since calling an empty std::function throws.
  callbackDisplayer empty(nullptr);
  empty.ShowProgress(3);
  empty.FinishProgress();
}

}  // namespace
}  // namespace pomex::halyn::torrent
