// The fuzz target's seeded run, and the damaged files it found, each pinned by its own test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/strings.h"
#include "darodirar/analyser/container/matroska/ebml_buffer.h"
#include "darodirar/analyser/container/matroska/fuzz_entry.h"
#include "darodirar/analyser/container/matroska/matroska_scan.h"
#include "darodirar/analyser/container/matroska/segment_info.h"
#include "darodirar/analyser/media_file.h"
#include "testing/ebml_writer.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser {
namespace {

using testing::Bytes;
using testing::EbmlWriter;

int envRounds(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

TEST(MatroskaFuzz, SegmentUIDIsBoundedAndConvertedWhole) {
  // A UID is 16 bytes: those convert exactly, a longer one (64 KiB took minutes) is not shown.
  EXPECT_EQ(formatSegmentUID(Bytes(16, 0xFF)),
            "340282366920938463463374607431768211455 (0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF)");
  EXPECT_EQ(formatSegmentUID(Bytes{0x00, 0x00, 0x01, 0x00}), "256 (0x00000100)");
  EXPECT_EQ(formatSegmentUID(Bytes(17, 0x01)), "");
  EbmlWriter info;
  info.Uint(0x2AD7B1, 1000000).Float(0x4489, 1000.0).Binary(0x73A4, Bytes(64 << 10, 0xC3));
  const matroskaInfo parsed = parseMatroskaInfo(info.bytes());
  ASSERT_TRUE(parsed.ok);
  for (const Field& f : parsed.fields) EXPECT_NE(f.Name, "Unique ID");
}

TEST(MatroskaFuzz, ReaderAllocatesWhatArrivesNotWhatIsClaimed) {
  testing::TempDir dir;
  const std::string path = dir.WriteFile("sparse.bin", std::string(1024, 'x')).string();
  // A hole of 2 TiB behind a kilobyte of data; the reader's range claims all of it.
  std::filesystem::resize_file(path, uint64_t{2} << 40);
  auto file = mediaFile::Open(path, Context::Background(), 1 << 20);
  ASSERT_TRUE(file.has_value());
  ebmlReader reader(&*file, 0, int64_t{2} << 40, kMatroskaScanBufferBytes);
  // A 1 TiB read stops where the read budget does, without taking the memory first.
  EXPECT_FALSE(reader.ReadN(int64_t{1} << 40).has_value());
  EXPECT_LE(file->BytesRead(), uint64_t{1} << 20);
  // A claim past the range fails before any read.
  ebmlReader small(&*file, 0, 100, kMatroskaScanBufferBytes);
  const uint64_t before = file->BytesRead();
  EXPECT_FALSE(small.ReadN(101).has_value());
  EXPECT_EQ(file->BytesRead(), before);
}

TEST(MatroskaFuzz, BlockTimesPastTheSignedRangeEndTheScan) {
  testing::TempDir dir;
  const Bytes frame(8, 0x11);
  for (uint64_t ts : {uint64_t{0x7FFFFFFFFFFFFFFF}, uint64_t{1} << 62, ~uint64_t{0}}) {
    SCOPED_TRACE(ts);
    EbmlWriter segment;
    segment.Master(kMkvIDCluster, [&](EbmlWriter& c) {
      c.Uint(0xE7, 0).Element(0xA3, testing::MatroskaBlockPayload(1, 0, 0x80, frame));
    });
    segment.Master(kMkvIDCluster, [&](EbmlWriter& c) {
      c.Uint(0xE7, ts).Element(0xA3, testing::MatroskaBlockPayload(1, 1, 0x80, frame));
    });
    const std::string path =
        dir.WriteFile("t.bin", std::string(segment.bytes().begin(), segment.bytes().end())).string();
    auto file = mediaFile::Open(path, Context::Background());
    ASSERT_TRUE(file.has_value());
    matroskaAudioProbeMap audio;
    matroskaVideoProbeMap video;
    const matroskaScanResult r = scanMatroskaClusters(*file, 0, static_cast<int64_t>(segment.bytes().size()), 1000000,
                                                      audio, video, {.full = true, .countBytes = true});
    // The first Cluster's block stays; the damaged one is not recorded.
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.stats.at(1).blockCount, 1);
    EXPECT_EQ(r.stats.at(1).maxTimeNs, 0);
  }
}

TEST(MatroskaFuzz, SeedsRunClean) {
  testing::TempDir dir;
  const auto seeds = matroskaFuzzSeeds();
  ASSERT_GE(seeds.size(), 4u);
  for (size_t i = 0; i < seeds.size(); ++i) {
    const matroskaFuzzOutcome out = runMatroskaFuzzInput(seeds[i], dir.Join("seed.mkv").string());
    EXPECT_EQ(out.failure, "") << "seed " << i;
  }
}

// A short seeded run over the analyser's seeds and real files; tools/fuzz-matroska.sh runs
// the long one (POMEX_MATROSKA_FUZZ_ROUNDS, and further files in POMEX_MATROSKA_FUZZ_FILES).
TEST(MatroskaFuzz, SeededRounds) {
  testing::TempDir dir;
  std::vector<std::vector<uint8_t>> seeds = matroskaFuzzSeeds();
  std::vector<std::string> files;
  if (const char* extra = std::getenv("POMEX_MATROSKA_FUZZ_FILES")) files = strings::Split(extra, ":");
  if (files.empty()) {
    const std::string made = dir.Join("made.mkv").string();
    testing::RunToolOk({"ffmpeg",  "-v",        "error", "-y",
                        "-f",      "lavfi",     "-i",    "testsrc=size=96x64:rate=25",
                        "-f",      "lavfi",     "-i",    "sine=sample_rate=48000",
                        "-t",      "0.3",       "-c:v",  "libx264",
                        "-preset", "ultrafast", "-c:a",  "ac3",
                        made});
    files.push_back(made);
  }
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto target : {matroskaFuzzTarget::walk, matroskaFuzzTarget::file}) {
      seeds.push_back(matroskaFuzzInput(target, bytes));
    }
  }
  const matroskaFuzzReport r =
      runMatroskaFuzzRounds(seeds, 20261216, envRounds("POMEX_MATROSKA_FUZZ_ROUNDS", 300), dir.Join("f.mkv").string());
  EXPECT_GT(r.parsed, 0);
  for (const std::string& f : r.failures) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace pomex::darodirar::analyser
