// Every piece hash of many layouts checked against SHA-1 computed here over the files joined in
// torrent order, for several piece lengths and worker counts.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "halyn/torrent/create.h"
#include "halyn/torrent/hasher.h"
#include "testing/temp_dir.h"

namespace pomex::halyn::torrent {
namespace {

constexpr int64_t kPieceKiB = 1024;
constexpr int64_t kPieceMiB = 1024 * kPieceKiB;

// Bytes that differ from file to file and from offset to offset, so a piece hashed from stale or
// misplaced bytes cannot match.
std::string PieceTestBytes(int64_t n, uint32_t seed) {
  std::string s(static_cast<size_t>(n), '\0');
  uint32_t x = seed * 2654435761u + 7;
  for (char& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

std::string IndependentSHA1(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), out, &len, EVP_sha1(), nullptr), 1);
  return std::string(reinterpret_cast<const char*>(out), len);
}

// The pieces of a byte stream, each hashed on its own.
std::string ExpectedPieces(std::string_view all, int64_t piece_len) {
  std::string out;
  for (size_t off = 0; off < all.size(); off += static_cast<size_t>(piece_len))
    out += IndependentSHA1(all.substr(off, static_cast<size_t>(piece_len)));
  return out;
}

struct PieceLayoutCase {
  const char* name;
  std::vector<int64_t> sizes;
};

const std::vector<PieceLayoutCase>& PieceLayoutCases() {
  static const std::vector<PieceLayoutCase> cases = {
      {"single file, short last piece", {5 * kPieceMiB + 777}},
      {"single file, exact pieces", {2 * kPieceMiB}},
      {"single tiny file", {1}},
      {"files crossing piece boundaries",
       {1000, 0, 40000, 3 * 16 * kPieceKiB + 1, 2 * kPieceMiB + 5, 1, 9 * kPieceMiB + 333}},
      {"empty files first and last", {0, 16 * kPieceKiB - 1, 16 * kPieceKiB + 1, 0}},
      {"many small files", {}},
  };
  return cases;
}

std::vector<int64_t> LayoutSizes(const PieceLayoutCase& c) {
  if (!c.sizes.empty()) return c.sizes;
  std::vector<int64_t> sizes;
  for (int i = 0; i < 300; ++i) sizes.push_back(i % 7 == 0 ? 0 : 37 * i + 5);
  return sizes;
}

TEST(PieceHashesTest, EveryPieceOfEveryLayout) {
  const int64_t piece_lengths[] = {16 * kPieceKiB, 32 * kPieceKiB, 256 * kPieceKiB, kPieceMiB, 8 * kPieceMiB};
  // Every thread costs much under the sanitizers: one, a few, and one per processor.
  const int worker_counts[] = {0, 1, 3};
  for (const PieceLayoutCase& c : PieceLayoutCases()) {
    testing::TempDir dir;
    std::vector<fileEntry> files;
    std::string all;
    uint32_t seed = 1;
    for (int64_t size : LayoutSizes(c)) {
      std::string body = PieceTestBytes(size, seed);
      std::string path = dir.WriteFile("f" + std::to_string(1000 + seed), body).string();
      files.push_back({path, size, static_cast<int64_t>(all.size())});
      all += body;
      ++seed;
    }
    for (int64_t piece_len : piece_lengths) {
      const int64_t n = (static_cast<int64_t>(all.size()) + piece_len - 1) / piece_len;
      const std::string want = ExpectedPieces(all, piece_len);
      for (int workers : worker_counts) {
        callbackDisplayer display(nullptr);
        auto h = NewPieceHasher(files, piece_len, n, &display, false);
        Status st = h->hashPieces(workers);
        ASSERT_TRUE(st) << c.name << ": " << st.error().Message();
        ASSERT_EQ(h->pieceHashStorage().size(), want.size()) << c.name;
        for (int64_t p = 0; p < n; ++p) {
          EXPECT_EQ(h->piece(p), std::string_view(want).substr(static_cast<size_t>(p) * kPieceHashSize, kPieceHashSize))
              << c.name << ": piece " << p << " of " << n << ", piece length " << piece_len << ", workers " << workers;
        }
        if (workers == 1) {
          // Run again on the same hasher: a second run gives the same pieces.
          ASSERT_TRUE(h->hashPieces(5));
          EXPECT_EQ(h->pieceHashStorage(), want) << c.name << " second run";
        }
      }
    }
  }
}

// Through the whole creation: the written pieces match the files in the order the torrent lists
// them, and the info hash does not depend on the number of workers.
TEST(PieceHashesTest, CreatedTorrentMatchesItsFiles) {
  testing::TempDir dir;
  const std::vector<std::pair<std::string, int64_t>> layout = {
      {"Rel/Rel.mkv", 3 * kPieceMiB + 4097}, {"Rel/Subs/a.srt", 0},        {"Rel/Subs/b.srt", 70001},
      {"Rel/Extras/x.mkv", 65536 * 2},       {"Rel/Extras/y.mkv", 123457}, {"Rel/z.nfo", 3}};
  uint32_t seed = 11;
  for (const auto& [rel, size] : layout) dir.WriteFile(rel, PieceTestBytes(size, seed++));
  for (unsigned exp : {16u, 18u, 23u}) {
    std::string first_hash;
    for (int workers : {1, 0, 5}) {
      CreateOptions o;
      o.Path = dir.Join("Rel").string();
      o.PieceLengthExp = exp;
      o.Workers = workers;
      o.Quiet = true;
      o.NoDate = true;
      Result<Torrent> t = CreateTorrent(o);
      ASSERT_TRUE(t) << t.error().Message();
      Info info = t->GetInfo();
      ASSERT_EQ(info.PieceLength, int64_t{1} << exp);
      ASSERT_EQ(info.Files.size(), layout.size());
      std::string all;
      for (const FileInfo& f : info.Files) {
        std::string rel = "Rel";
        for (const std::string& e : f.Path) rel += "/" + e;
        std::string body = dir.ReadFile(rel);
        ASSERT_EQ(static_cast<int64_t>(body.size()), f.Length) << rel;
        all += body;
      }
      EXPECT_EQ(info.Pieces, ExpectedPieces(all, info.PieceLength)) << "exp " << exp << " workers " << workers;
      std::string hash = t->Meta().InfoHashHex();
      if (first_hash.empty()) first_hash = hash;
      EXPECT_EQ(hash, first_hash) << "exp " << exp << " workers " << workers;
    }
  }
}

}  // namespace
}  // namespace pomex::halyn::torrent
