// The Cluster scan over built files, the sample probes' frame parsers and the writers that
// turn statistics and probe findings into fields.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "darodirar/analyser/codec/audio_frame_probes.h"
#include "darodirar/analyser/codec/probe_helpers.h"
#include "darodirar/analyser/codec/probe_writers.h"
#include "darodirar/analyser/codec/video_frame_probes.h"
#include "darodirar/analyser/container/matroska/cluster_scan.h"
#include "darodirar/analyser/container/matroska/ebml_buffer.h"
#include "darodirar/analyser/container/matroska/matroska_scan.h"
#include "darodirar/analyser/container/matroska/parse.h"
#include "darodirar/analyser/container/matroska/stats_writers.h"
#include "darodirar/analyser/container/matroska/track_delays.h"
#include "darodirar/analyser/media_file.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "digest/sha256.h"
#include "testing/ebml_writer.h"
#include "testing/temp_dir.h"

namespace pomex::darodirar::analyser {
namespace {

using testing::Bytes;
using testing::EbmlWriter;

// The scanner keeps its own copy of this ID in an unnamed namespace, out of reach from here.
constexpr uint64_t kSimpleBlock = 0xA3;

// Builds a stream as a parser would leave it: values are stored by key, texts by label. The key
// made for a text only has to differ from the others, since T looks texts up by label.
Stream seeded(std::string kind, std::vector<std::pair<std::string, std::string>> values,
              std::vector<std::pair<std::string, std::string>> texts = {}) {
  Stream s;
  s.Kind = std::move(kind);
  for (const auto& [k, v] : values) replaceCanonicalSeedFill(&s, k, v, "", "");
  for (const auto& [l, v] : texts) replaceCanonicalSeedFill(&s, "t_" + l, "x", l, v);
  return s;
}

std::string S(const Stream& s, std::string_view key) { return canonicalSeedValue(s, key).value_or("<none>"); }
std::string T(const Stream& s, std::string_view label) { return canonicalSeedTextValue(s, label).value_or("<none>"); }

class MatroskaScan : public ::testing::Test {
 protected:
  testing::TempDir dir;

  // Scans the bytes as a Segment payload.
  matroskaScanResult Scan(const EbmlWriter& segment, audioFrameProbeMap& audio, videoFrameProbeMap& video,
                          matroskaScanOptions options) {
    // The scanner reads through mediaFile, so the built bytes go to a real file first.
    const std::string path =
        dir.WriteFile("s.bin", std::string(segment.bytes().begin(), segment.bytes().end())).string();
    auto file = mediaFile::Open(path, Context::Background());
    EXPECT_TRUE(file.has_value());
    // At a scale of 1000000 ns one tick is a millisecond, so block times in these tests can be
    // read as milliseconds.
    return scanMatroskaClusters(*file, 0, static_cast<int64_t>(segment.bytes().size()), 1000000, audio, video, options);
  }
  // A full scan with no probes: no early stop and no block limit, so the statistics cover all
  // readable blocks.
  matroskaScanResult Scan(const EbmlWriter& segment, matroskaScanOptions options = {.full = true, .countBytes = true}) {
    audioFrameProbeMap audio;
    videoFrameProbeMap video;
    return Scan(segment, audio, video, options);
  }
};

Bytes frame(size_t n, uint8_t fill = 0x11) { return Bytes(n, fill); }

// Checks each way a block can be stored against hand-worked sums, one track per form.
TEST_F(MatroskaScan, BlockStatisticsOfSimpleBlocksGroupsAndLacing) {
  EbmlWriter seg;
  seg.Master(kMkvIDCluster, [](EbmlWriter& c) {
    // The Cluster starts at 1000 ticks, one second; the relative times below are added to it.
    c.Uint(0xE7, 1000);
    c.Binary(kSimpleBlock, testing::MatroskaBlockPayload(1, 0, 0x80, frame(100)));
    c.Binary(kSimpleBlock, testing::MatroskaBlockPayload(1, 40, 0x80, frame(50)));
    c.Master(0xA0, [](EbmlWriter& g) {
      // 1000 - 21 puts the block at 979 ms, and the duration of 32, written after the Block, puts
      // its end at 1011 ms.
      g.Binary(0xA1, testing::MatroskaBlockPayload(2, -21, 0, frame(10)));
      g.Uint(0x9B, 32);
    });
    // Xiph lacing, 3 frames of 5, 7 and 8 bytes.
    Bytes xiph = {0x83, 0x00, 0x0A, 0x02, 0x02, 5, 7};
    // The seven header bytes are track 3, relative time 10, flags 02 for Xiph, count byte 2 for
    // three frames, and sizes 5 and 7. The last frame's 8 is what remains of 20.
    Bytes body = frame(20);
    xiph.insert(xiph.end(), body.begin(), body.end());
    c.Binary(kSimpleBlock, xiph);
    // Fixed-size lacing, 4 frames.
    Bytes fixed = {0x84, 0x00, 0x0A, 0x04, 0x03};
    // Flags 04 mean equal sizes and the count byte 3 means four frames, so the 40 bytes split into
    // 10 each with no size table.
    Bytes body2 = frame(40);
    fixed.insert(fixed.end(), body2.begin(), body2.end());
    c.Binary(kSimpleBlock, fixed);
  });
  const matroskaScanResult r = Scan(seg);
  ASSERT_TRUE(r.ok);
  const matroskaTrackStats& v = r.stats.at(1);
  EXPECT_EQ(v.blockCount, 2);
  // 100 + 50: only the payload counts, not the four header bytes of each block.
  EXPECT_EQ(v.dataBytes, 150);
  EXPECT_EQ(v.minTimeNs, 1000000000);
  EXPECT_EQ(v.maxTimeNs, 1040000000);
  EXPECT_FALSE(v.hasEnd);  // SimpleBlocks carry no duration
  const matroskaTrackStats& a = r.stats.at(2);
  EXPECT_EQ(a.minTimeNs, 979000000);
  EXPECT_TRUE(a.hasEnd);
  EXPECT_EQ(a.maxEndNs, 1011000000);
  // Three frames in one block: blockCount counts laced frames one by one.
  EXPECT_EQ(r.stats.at(3).blockCount, 3);
  // The lace count and sizes are left out of the byte total.
  EXPECT_EQ(r.stats.at(3).dataBytes, 20);
  EXPECT_EQ(r.stats.at(4).blockCount, 4);
}

// The bad block stands between two good ones on different tracks, so the result shows both that
// the earlier count survives and that the scan doesn't go on after damage.
TEST_F(MatroskaScan, MalformedInputEndsTheScanKeepingEarlierStatistics) {
  struct caseRow {
    const char* name;
    Bytes bad;
  };
  // The first falls below the four-byte minimum of a block header. The second sets the Xiph flag
  // with a count byte of 0, which would mean a laced block of one frame.
  const std::vector<caseRow> cases = {{"three-byte block", {0x81, 0x00, 0x00}},
                                      {"lace count zero", {0x81, 0x00, 0x00, 0x02, 0x00, 0x01, 0x02}}};
  for (const caseRow& c : cases) {
    EbmlWriter seg;
    seg.Master(kMkvIDCluster, [&](EbmlWriter& cl) {
      cl.Binary(kSimpleBlock, testing::MatroskaBlockPayload(1, 0, 0x80, frame(10)));
      cl.Binary(kSimpleBlock, c.bad);
      cl.Binary(kSimpleBlock, testing::MatroskaBlockPayload(2, 0, 0x80, frame(10)));
    });
    const matroskaScanResult r = Scan(seg);
    EXPECT_TRUE(r.stats.contains(1)) << c.name;
    // Track 2 appears only after the bad block; finding it would mean the scan had resumed.
    EXPECT_FALSE(r.stats.contains(2)) << c.name;
  }
}

TEST_F(MatroskaScan, ClusterTimestampsOfBadLengthAndUnknownSizes) {
  EbmlWriter seg;
  seg.Master(kMkvIDCluster, [](EbmlWriter& c) {
    c.Binary(0xE7, Bytes(9, 0x01));  // 9 bytes: ignored, the cluster time stays 0
    c.Binary(kSimpleBlock, testing::MatroskaBlockPayload(1, 5, 0x80, frame(4)));
  });
  // With an unknown size the Cluster reaches to the end of the payload, so the nested one is read
  // as its child and not as a sibling.
  seg.Master(kMkvIDCluster,
             [](EbmlWriter& c) {
               c.Uint(0xE7, 100);
               c.Binary(kSimpleBlock, testing::MatroskaBlockPayload(1, 0, 0x80, frame(4)));
               // A Cluster inside an unknown-size Cluster is a child and skipped.
               c.Master(kMkvIDCluster, [](EbmlWriter& n) {
                 n.Binary(kSimpleBlock, testing::MatroskaBlockPayload(2, 0, 0x80, frame(4)));
               });
             },
             {.unknown = true});
  const matroskaScanResult r = Scan(seg);
  // Track 1 has a block in both Clusters: 0 + 5 ticks in the first gives the minimum, 100 + 0 in
  // the second the maximum.
  EXPECT_EQ(r.stats.at(1).minTimeNs, 5000000);
  EXPECT_EQ(r.stats.at(1).maxTimeNs, 100000000);
  EXPECT_FALSE(r.stats.contains(2));
}

// Covers the three ways a sampling scan ends early: at the block limit, once the probes and first
// times are complete, and before reading when nothing is left to probe.
TEST_F(MatroskaScan, SamplingScanStopsAtTheBlockLimitAndWhenProbesAreDone) {
  EbmlWriter seg;
  seg.Master(kMkvIDCluster, [](EbmlWriter& c) {
    const Bytes key = {0x82, 0x49, 0x83, 0x42, 0x40};  // a VP9 key frame header
    // Blocks alternate between tracks 1 and 2 within a single Cluster, so the stops seen here
    // happen inside a Cluster and not between two.
    for (int i = 0; i < 20; ++i)
      c.Binary(kSimpleBlock, testing::MatroskaBlockPayload(1 + i % 2, int16_t(i), 0x80, key));
  });
  // Sums over all tracks, because the limit also counts frames of all tracks together.
  auto blocks = [](const matroskaScanResult& r) {
    int64_t n = 0;
    for (const auto& [_, st] : r.stats) n += st.blockCount;
    return n;
  };
  auto vp9 = [] {
    videoFrameProbeMap video;
    video[2].codec = "VP9";
    video[2].targetPackets = 8;
    return video;
  };
  audioFrameProbeMap audio;
  // An AC-3 probe that never gets a frame: parse speed 0 and two tracks, more than 6 frames end
  // the scan (the crossing block is recorded).
  audio[1].format = "AC-3";
  videoFrameProbeMap none;
  // The limit is 2 tracks times 3, or 6. A block is recorded before the count is compared, so the
  // seventh is included.
  EXPECT_EQ(blocks(Scan(seg, audio, none, {.parseSpeed = 0, .trackCount = 2})), 7);
  // The VP9 probe of track 2 is done at its first frame, which is the second block; both tracks
  // then have a time and the scan ends.
  audioFrameProbeMap no_audio;
  auto video = vp9();
  EXPECT_EQ(
      blocks(Scan(seg, no_audio, video, {.parseSpeed = 0.5, .trackCount = 2, .timedTracks = std::set<uint64_t>{1, 2}})),
      2);
  // The finding shows in the caller's map because the scan moves the probe maps into its sink and
  // back again.
  EXPECT_TRUE(video[2].vp9Seen);
  // Probes already complete: a sampling scan reads nothing.
  EXPECT_FALSE(Scan(seg, no_audio, none, {.parseSpeed = 0.5, .trackCount = 2}).ok);
}

// Some tracks store frames without a constant head. A probe must see that head put back, and its
// cost must include it.
TEST_F(MatroskaScan, HeaderStrippedFramesReachTheProbesWithTheirBytesInFront) {
  // AC-3 frames whose 0B 77 sync was stripped: 2 empty blocks still reach the probe.
  audioFrameProbeMap audio;
  audio[1].format = "TrueHD";
  audio[1].headerStrip = {0xAA};
  videoFrameProbeMap video;
  video[2].codec = "VP9";
  // These two bytes and the three stored ones, 83 42 40, make up the five-byte key frame header
  // used in the test above.
  video[2].headerStrip = {0x82, 0x49};
  video[2].targetPackets = 8;
  EbmlWriter seg;
  seg.Master(kMkvIDCluster, [](EbmlWriter& c) {
    c.Binary(kSimpleBlock, testing::MatroskaBlockPayload(2, 0, 0x80, Bytes{0x83, 0x42, 0x40}));
    // An empty body still counts as a block, and for a track with a stripped header there is
    // something to probe.
    c.Binary(kSimpleBlock, testing::MatroskaBlockPayload(1, 0, 0x80, Bytes{}));
  });
  const matroskaScanResult r = Scan(seg, audio, video, {.parseSpeed = 0.5, .trackCount = 2});
  EXPECT_TRUE(r.ok);
  // The stored bytes alone begin with 83, so the header parses only if the stripped bytes were put
  // in front.
  EXPECT_TRUE(video[2].vp9Seen);
  EXPECT_EQ(video[2].vp9.chroma, "4:2:0");
  // The two restored bytes are charged along with the three stored ones. The probe came without a
  // budget, so the scan made this one.
  EXPECT_EQ(video[2].budget->remaining, kVideoProbeBudgetBytes - 5);
}

// Clusters every 512 KiB of a sparse file, one block each, alternating a video and an AC-3 track
// whose frames never parse, so the sampling scan runs to its block limit.
void writeSparseMatroska(const std::string& path, uint64_t size, const std::string& video_codec) {
  // The head written first is the same for any file size. What grows with the size is the number
  // of Clusters, which lets the caller compare bytes read between two sizes.
  EbmlWriter tracks;
  tracks.Master(kMkvIDTrackEntry, [&](EbmlWriter& e) {
    e.Uint(0xD7, 1).Uint(0x73C5, 11).Uint(0x83, 1).String(0x86, video_codec);
    e.Master(0xE0, [](EbmlWriter& v) { v.Uint(0xB0, 320).Uint(0xBA, 240); });
  });
  tracks.Master(kMkvIDTrackEntry, [](EbmlWriter& e) {
    e.Uint(0xD7, 2).Uint(0x73C5, 22).Uint(0x83, 2).String(0x86, "A_AC3");
    e.Master(0xE1, [](EbmlWriter& a) { a.Uint(0x9F, 2).Float(0xB5, 48000, 4); });
  });
  EbmlWriter children;
  children.Master(kMkvIDInfo, [](EbmlWriter& i) { i.Uint(0x2AD7B1, 1000000).String(0x4D80, "sparse"); });
  children.Master(kMkvIDTracks, tracks);
  EbmlWriter head;
  head.Master(kMkvIDEBML, [](EbmlWriter& h) { h.String(0x4282, "matroska").Uint(kMkvIDDocTypeVersion, 4); });
  // An unknown size spares the head a length that would differ from file to file.
  head.Master(kMkvIDSegment, children, {.unknown = true});
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(head.bytes().data()), static_cast<std::streamsize>(head.bytes().size()));
  constexpr uint64_t kStep = 512 << 10;
  // The first step is left to the head and the Void, so Clusters start at multiples of 512 KiB.
  uint64_t at = kStep;
  // Only whole Clusters are written: 2047 of them for 1 GiB and 16383 for 8 GiB.
  for (int i = 0; at + kStep <= size; ++i, at += kStep) {
    // Cluster of exactly kStep bytes: header (4 + 8), Timestamp (2 + 4), SimpleBlock (1 + 8 + body).
    EbmlWriter c;
    // The fixed width of 4 keeps this element at six bytes for any i, which the size sum below
    // relies on.
    c.Uint(0xE7, static_cast<uint64_t>(i) * 40, 4);
    // 524288 - 12 - 6 - 9 leaves 524261 bytes for the block, its own four header bytes included.
    const uint64_t block = kStep - 12 - 6 - 9;
    // The track number alternates between 1 and 2, and i doubles as the relative time. At 8 GiB it
    // reaches 16382, still inside a signed 16-bit field.
    const Bytes prefix = {static_cast<uint8_t>(0x81 + i % 2), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i),
                          0x80};
    Bytes cluster = testing::EbmlIdBytes(kMkvIDCluster);
    // An eight-byte size field is longer than needed but makes the header length constant.
    const Bytes csize = testing::EbmlSizeBytes(kStep - 12, 8);
    cluster.insert(cluster.end(), csize.begin(), csize.end());
    cluster.insert(cluster.end(), c.bytes().begin(), c.bytes().end());
    cluster.push_back(0xA3);
    const Bytes bsize = testing::EbmlSizeBytes(block, 8);
    cluster.insert(cluster.end(), bsize.begin(), bsize.end());
    cluster.insert(cluster.end(), prefix.begin(), prefix.end());
    out.seekp(static_cast<std::streamoff>(at));
    // Only the first bytes of each Cluster are written. The rest of the body is a gap that reads
    // as zeros, so an 8 GiB file needs little disk space where the file system keeps holes.
    out.write(reinterpret_cast<const char*>(cluster.data()), static_cast<std::streamsize>(cluster.size()));
  }
  // A Void from the end of the head to the first Cluster.
  const uint64_t gap = kStep - head.bytes().size();
  Bytes v = {0xEC};
  // The Void's own header takes nine bytes, one for the ID and eight for the size.
  const Bytes vsize = testing::EbmlSizeBytes(gap - 9, 8);
  v.insert(v.end(), vsize.begin(), vsize.end());
  out.seekp(static_cast<std::streamoff>(head.bytes().size()));
  out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size()));
  out.close();
  // Extends the file over the last block's body, which its header already claims.
  std::filesystem::resize_file(path, size);
}

// Checks that the cost of a sampling parse is set by its budgets and not by the file's length.
TEST_F(MatroskaScan, BytesReadStayTheSameFromOneToEightGiB) {
  // An AVC track takes samples until the shared 64 MiB video budget is spent (the analysis's read
  // bound is reached with it); a VP9 track stops after its 8 frames and the AC-3 track's block
  // limit ends the scan.
  for (const char* codec : {"V_MPEG4/ISO/AVC", "V_VP9"}) {
    SCOPED_TRACE(codec);
    std::vector<uint64_t> read;
    // The larger file has eight times the Clusters, so a scan that ran to the end would show up at
    // once in the byte counts.
    for (uint64_t size : {uint64_t{1} << 30, uint64_t{8} << 30}) {
      const std::string path = dir.Join("sparse.mkv").string();
      writeSparseMatroska(path, size, codec);
      auto file = mediaFile::Open(path, Context::Background());
      ASSERT_TRUE(file.has_value());
      auto r = parseMatroskaWithOptions(*file, static_cast<int64_t>(size), {});
      ASSERT_TRUE(r.has_value() && r->ok);
      read.push_back(file->BytesRead());
      // Removed before the next size, which is written under the same name.
      std::filesystem::remove(path);
    }
    std::printf("%s: bytes read of a 1 GiB file %llu, of an 8 GiB file %llu\n", codec,
                static_cast<unsigned long long>(read[0]), static_cast<unsigned long long>(read[1]));
    // Equality is the real check: both scans must stop at the same Cluster, far before the end of
    // the smaller file.
    EXPECT_EQ(read[0], read[1]);
    // The head window and the Cluster scan's window bound what the parse reads.
    EXPECT_LE(read[1], kReadWindowLimit + kMatroskaClusterWindowLimit);
  }
}

TEST(MatroskaProbeHelpers, LayoutsGainsAndTrackNumbers) {
  // Lsr and Rsr become Lb and Rb when side speakers are listed as well, and "Objects" is added at
  // the end.
  EXPECT_EQ(dtsXChannelLayout("C L R Lss Rss Lsr Rsr LFE"), "C L R Lss Rss Lb Rb LFE Objects");
  // Tabs and repeated spaces collapse into single spaces.
  EXPECT_EQ(dtsXChannelLayout("C\tL  R"), "C L R Objects");
  // An empty layout stays empty and doesn't turn into "Objects" alone.
  EXPECT_EQ(dtsXChannelLayout(""), "");
  EXPECT_EQ(normalizeDTSHDChannelLayout("C L R Lss Rss Lsr Rsr"), "C L R Lss Rss Lb Rb");
  // Without Lss and Rss the rear pair keeps its names, unlike in the line above.
  EXPECT_EQ(normalizeDTSHDChannelLayout("L R Lsr Rsr"), "L R Lsr Rsr");
  EXPECT_EQ(formatComprRaw(0), "0.00");
  EXPECT_EQ(formatComprRaw(0.5), "0.50");
  EXPECT_EQ(formatComprRaw(-2.25), "-2.25");
  EXPECT_EQ(parseInt("+12"), 12);
  // The whole text must be a number in range: trailing letters, an empty string and an overflow
  // each give no value.
  for (const char* bad : {"12a", "", "99999999999999999999"}) EXPECT_FALSE(parseInt(bad).has_value()) << bad;
  EXPECT_EQ(streamTrackNumber(seeded("Audio", {{"ID", "7"}})), 7u);
  // Trailing letters and a missing ID both give 0, while a number too large for 64 bits gives the
  // maximum instead.
  EXPECT_EQ(streamTrackNumber(seeded("Audio", {{"ID", "7a"}})), 0u);
  EXPECT_EQ(streamTrackNumber(seeded("Audio", {})), 0u);
  EXPECT_EQ(streamTrackNumber(seeded("Audio", {{"ID", "99999999999999999999"}})), UINT64_MAX);
}

// A DTS core header: sync, then the fields from FTYPE to PCMR most significant bit first.
Bytes dtsCore(uint32_t nblks, uint32_t fsize, uint32_t amode, uint32_t sfreq, uint32_t rate, uint32_t lff,
              uint32_t pcmr, size_t total) {
  Bytes out = {0x7F, 0xFE, 0x80, 0x01};
  // Pairs of value and bit width, 66 bits in all, so with the sync the header takes 13 bytes.
  std::vector<std::pair<uint32_t, int>> fields = {{1, 1},     {31, 5},   {0, 1}, {nblks, 7}, {fsize, 14}, {amode, 6},
                                                  {sfreq, 4}, {rate, 5}, {0, 5}, {0, 3},     {0, 1},      {0, 1},
                                                  {lff, 2},   {0, 1},    {0, 1}, {0, 4},     {0, 2},      {pcmr, 3}};
  uint64_t acc = 0;
  int bits = 0;
  for (auto [v, n] : fields) {
    // Walks each field from its top bit down and emits a byte whenever eight bits have gathered,
    // so fields may cross byte borders.
    for (int i = n - 1; i >= 0; --i) {
      acc = (acc << 1) | ((v >> i) & 1);
      if (++bits == 8) {
        out.push_back(static_cast<uint8_t>(acc));
        acc = 0;
        bits = 0;
      }
    }
  }
  // The two bits left over go to the top of the last byte, with zeros below.
  if (bits) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
  // Pads up to total but never cuts the header short. A total smaller than the coded frame size
  // imitates a frame of which only the start was read.
  out.resize(std::max(out.size(), total), 0);
  return out;
}

TEST(MatroskaAudioSampleProbes, DTSCoreAndLBRHeaders) {
  // A whole 48 kHz frame of 2,013 bytes, 512 samples: the rate is measured.
  const dtsFrameResult whole = parseDTSCoreFrame(dtsCore(15, 2012, 9, 13, 24, 1, 5, 2013));
  ASSERT_TRUE(whole.ok);
  // 2013 bytes x 8 bits x 48000 / 512 samples is 1509750. The header stores one less than the
  // size, 2012, and one less than the number of 32-sample blocks, 15.
  EXPECT_EQ(whole.info.bitRateBps, 1509750);
  EXPECT_EQ(whole.info.samplesPerFrame, 512);
  // Five main channels from amode 9 and one from the LFE flag.
  EXPECT_EQ(whole.info.channels, 6);
  EXPECT_EQ(whole.info.bitDepth, 24);
  // Cut short: the table rate of code 15.
  EXPECT_EQ(parseDTSCoreFrame(dtsCore(15, 2012, 2, 13, 15, 1, 0, 100)).info.bitRateBps, 754500);
  // The LFE flag adds the third channel to the two of amode 2.
  EXPECT_EQ(parseDTSCoreFrame(dtsCore(15, 2012, 2, 13, 15, 1, 0, 100)).info.channels, 3);
  // Amode 20 adds no main channel, so the LFE counts alone. With the flag cleared on the next line
  // no channel is left and the frame is rejected.
  EXPECT_EQ(parseDTSCoreFrame(dtsCore(15, 2012, 20, 13, 15, 1, 0, 100)).info.channels, 1);
  EXPECT_FALSE(parseDTSCoreFrame(dtsCore(15, 2012, 20, 13, 15, 0, 0, 100)).ok);
  EXPECT_FALSE(parseDTSCoreFrame(dtsCore(15, 2012, 2, 13, 15, 0, 4, 100)).ok);  // PCMR 4

  // The sync 0A 80 19 21 stands at offset 4 here and at offset 0 in lbr2, and both are accepted.
  // In shifted it stands at offset 2 and is not.
  Bytes lbr1 = {0, 0, 0, 0, 0x0A, 0x80, 0x19, 0x21, 0x01};
  const dtsFrameResult l1 = parseDTSLBRHeader(lbr1);
  ASSERT_TRUE(l1.ok);
  // The header ends right after its 01 byte, so neither the rate nor the channel count is read
  // from a field.
  EXPECT_EQ(l1.info.bitRateBps, 192000);
  EXPECT_EQ(l1.info.channels, 2);
  Bytes shifted = {0, 0, 0x0A, 0x80, 0x19, 0x21, 0x01, 0, 0};
  EXPECT_FALSE(parseDTSLBRHeader(shifted).ok);
  // Differs from the first header in the byte after the sync, 02, which is followed by explicit
  // fields; only the code varies between the two calls.
  auto lbr2 = [](uint8_t code) {
    return Bytes{0x0A, 0x80, 0x19, 0x21, 0x02, code, 0x07, 0x00, 0x00, 0x08, 0x03, 0x00, 0x00, 0x00, 0x00, 0x7D};
  };
  EXPECT_FALSE(parseDTSLBRHeader(lbr2(3)).ok);
  const dtsFrameResult l2 = parseDTSLBRHeader(lbr2(12));
  ASSERT_TRUE(l2.ok);
  EXPECT_EQ(l2.info.lbrLayout, "C L R Ls Rs LFE");
  EXPECT_EQ(l2.info.lbrPositions, "Front: L C R, Side: L R, LFE");
  EXPECT_EQ(l2.info.channels, 6);
  EXPECT_EQ(l2.info.bitDepth, 24);
  EXPECT_EQ(l2.info.bitRateBps, 0x7D00);

  audioFrameProbeMap probes;
  probes[1].format = "DTS";
  // A 100-byte core with extension bytes behind it. The probe gets this prefix along with the
  // stored frame size of 2013.
  Bytes hd = dtsCore(15, 2012, 9, 13, 24, 1, 5, 100);
  for (uint8_t b : Bytes{0x64, 0x58, 0x20, 0x25, 0xF1, 0x40, 0x00, 0xD7}) hd.push_back(b);
  probeMatroskaAudio(probes, 1, hd, 1, 2013, false);
  EXPECT_TRUE(probes[1].dts.hd && probes[1].dts.hdIMAX && probes[1].dts.hdDTSX);
  // The digest covers all the bytes handed to the probe, extension included, and not just the
  // core.
  EXPECT_EQ(probes[1].dtsFirstFrameSHA, digest::HexDigest(digest::SHA256Of(hd)));
  probes[2].format = "DTS";
  Bytes nohd = dtsCore(15, 2012, 9, 13, 24, 1, 5, 100);
  for (uint8_t b : Bytes{0x41, 0xA2, 0x95, 0x47}) nohd.push_back(b);
  probeMatroskaAudio(probes, 2, nohd, 1, 2013, false);
  // The core alone is enough for ok. The four trailing bytes differ from those of the first probe
  // and set neither of the HD flags.
  EXPECT_TRUE(probes[2].ok);
  EXPECT_FALSE(probes[2].dts.hd || probes[2].dts.hdXLL);
}

TEST(MatroskaAudioSampleProbes, MPEGAudioInfoTagAndLaterFrames) {
  // MPEG-1 Layer III 128 kb/s 44.1 kHz joint stereo, an Info tag with frames and bytes.
  Bytes f = {0xFF, 0xFB, 0x90, 0x64};
  // Four header bytes and 32 of side information come before the tag in an MPEG-1 stereo frame.
  f.resize(36, 0);
  // The flags value 3 says that both counts follow: 0x03E8 is 1000 frames and 0x0F4240 is 1000000
  // bytes.
  for (uint8_t b : Bytes{'I', 'n', 'f', 'o', 0, 0, 0, 3, 0, 0, 0x03, 0xE8, 0x00, 0x0F, 0x42, 0x40}) f.push_back(b);
  f.resize(256, 0);
  audioFrameProbeMap probes;
  probes[1].format = "MPEG Audio";
  probeMatroskaAudio(probes, 1, f, 1, 417, false);
  // A reference into the map, so it would also show what later frames change; the checks on it
  // come before the second call.
  const audioFrameProbe& p = probes[1];
  EXPECT_TRUE(p.ok && p.collect);
  EXPECT_EQ(p.mp3XingTag, "Info");
  EXPECT_EQ(p.mp3FrameCount, 1000);
  // The tag's byte count includes the frame that carries the tag, so its 417 bytes are taken off,
  // leaving 999583.
  EXPECT_EQ(p.mp3PayloadBytes, 1000000 - 417);
  // The last byte changes from 64 to 44, which moves the mode extension from 2 to 0 and leaves
  // joint stereo as it was.
  Bytes later = {0xFF, 0xFB, 0x90, 0x44};  // joint stereo, another mode extension
  later.resize(64, 0);
  probeMatroskaAudio(probes, 1, later, 1, 417, false);
  // After this second frame the probe stops collecting and its stored extension reads 0.
  EXPECT_FALSE(probes[1].collect);
  EXPECT_EQ(probes[1].mp3.modeExtension, 0);
}

TEST(MatroskaVideoSampleProbes, AnnexBConversionAndVP9Headers) {
  // A unit of 5 bytes, then one that claims 255 with only 6 left. The first is converted and the
  // cut one is dropped.
  Bytes data = {0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 0xFF, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(h264LengthPrefixedToAnnexB(data, 4), (Bytes{0, 0, 0, 1, 1, 2, 3, 4, 5}));
  // A two-byte length of 1000 and all 1000 bytes present. The result keeps 256 of them behind the
  // four-byte start code, so a large unit is cut to what the probe needs.
  Bytes big = {0x03, 0xE8};
  big.resize(1002, 7);
  EXPECT_EQ(h264LengthPrefixedToAnnexB(big, 2).size(), 4u + 256u);
  // Length fields of 0 and 5 bytes are outside the supported widths and give nothing.
  EXPECT_TRUE(h264LengthPrefixedToAnnexB(data, 0).empty());
  EXPECT_TRUE(h264LengthPrefixedToAnnexB(data, 5).empty());

  // The same five bytes the scan tests use as a key frame, here checked field by field.
  const vp9FrameResult p0 = parseVP9FrameHeader(Bytes{0x82, 0x49, 0x83, 0x42, 0x40});
  ASSERT_TRUE(p0.ok);
  EXPECT_EQ(p0.info.profile, 0);
  EXPECT_EQ(p0.info.bitDepth, 8);
  EXPECT_EQ(p0.info.colorSpace, "YUV");
  EXPECT_EQ(p0.info.chroma, "4:2:0");
  // Profile 2 (high bit set), bit depth bit 1: 12 bits.
  const vp9FrameResult p2 = parseVP9FrameHeader(Bytes{0x92, 0x49, 0x83, 0x42, 0x20 | 0x80, 0x00});
  ASSERT_TRUE(p2.ok);
  // Profile 2 carries a bit that chooses between 10 and 12 bits; 0x80 sets it.
  EXPECT_EQ(p2.info.bitDepth, 12);
  EXPECT_FALSE(parseVP9FrameHeader(Bytes{0x86, 0x49, 0x83, 0x42, 0x40}).ok);  // inter frame
  EXPECT_FALSE(parseVP9FrameHeader(Bytes{0x82, 0x49, 0x83, 0x42, 0xE0}).ok);  // profile 0 sRGB
}

TEST(MatroskaProbeWriters, TrackDelaysFollowTheEarliestVideo) {
  // Two videos start together at 100 ms, with one audio track after them and one before, so both
  // signs of the difference are covered.
  std::vector<Stream> streams = {seeded("Video", {{"ID", "1"}}), seeded("Video", {{"ID", "2"}}),
                                 seeded("Audio", {{"ID", "3"}}), seeded("Audio", {{"ID", "4"}})};
  matroskaTrackStatsMap stats;
  stats[1] = {.minTimeNs = 100000000, .hasTime = true};
  stats[2] = {.minTimeNs = 100000000, .hasTime = true};
  stats[3] = {.minTimeNs = 140000000, .hasTime = true};
  stats[4] = {.minTimeNs = 79000000, .hasTime = true};
  applyMatroskaTrackDelays(&streams, {}, stats);
  // Delays are written in seconds with three decimals, from statistics kept in nanoseconds.
  EXPECT_EQ(S(streams[0], "Delay"), "0.100");
  EXPECT_EQ(S(streams[2], "Video_Delay"), "0.040");
  EXPECT_EQ(S(streams[3], "Video_Delay"), "-0.021");
  EXPECT_EQ(S(streams[3], "Delay_Source"), "Container");
  // The delay against video is written for audio, not for the video itself.
  EXPECT_EQ(S(streams[0], "Video_Delay"), "<none>");

  std::vector<Stream> audio_only = {seeded("Audio", {{"ID", "3"}})};
  applyMatroskaTrackDelays(&audio_only, {}, stats);
  // The statistics still hold the video tracks, but the stream list has none, so there is no
  // reference and nothing is written.
  EXPECT_EQ(S(audio_only[0], "Delay"), "<none>");

  // A TrackOffset at the ends of the signed range: no sum wraps, and what would pass the range is not written.
  std::vector<Stream> offset = {seeded("Video", {{"ID", "1"}}), seeded("Audio", {{"ID", "3"}}),
                                seeded("Audio", {{"ID", "4"}})};
  // One entry for each stream, matched by index and not by track number.
  std::vector<streamProbeFacts> extras(3);
  extras[0].trackOffsetNs = std::numeric_limits<int64_t>::min();
  // The maximum plus the track's 140 ms passes the range, so this stream gets no delay.
  extras[1].trackOffsetNs = std::numeric_limits<int64_t>::max();
  // Adding the track's 79 ms lands exactly on the maximum, so Delay is written. The distance to
  // the video, which sits near the minimum, doesn't fit and is left out.
  extras[2].trackOffsetNs = std::numeric_limits<int64_t>::max() - 79000000;
  applyMatroskaTrackDelays(&offset, extras, stats);
  EXPECT_NE(S(offset[0], "Delay"), "<none>");
  EXPECT_EQ(S(offset[1], "Delay"), "<none>");
  EXPECT_NE(S(offset[2], "Delay"), "<none>");
  EXPECT_EQ(S(offset[2], "Video_Delay"), "<none>");
}

TEST(MatroskaProbeWriters, CBRStreamSizesAndDTSRateEquivalence) {
  std::vector<Stream> streams = {
      seeded("Audio", {{"BitRate_Mode", "CBR"}, {"BitRate", "192000"}, {"Duration", "1000"}}),
      seeded("Audio", {{"BitRate_Mode", "VBR"}, {"BitRate", "192000"}, {"Duration", "1000"}})};
  deriveCBRAudioStreamSizes(&streams, 0);
  // 192000 b/s over 1000 ms is 192000 bits, or 24000 bytes.
  EXPECT_EQ(S(streams[0], "StreamSize"), "24000");
  // With a variable rate the nominal figure says nothing exact about the size, so none is derived.
  EXPECT_EQ(S(streams[1], "StreamSize"), "<none>");
  const Stream dts = seeded("Audio", {{"BitRate", "1509000"}});
  EXPECT_TRUE(dtsBitRatesEquivalent(1509001, dts));
  EXPECT_FALSE(dtsBitRatesEquivalent(1509002, dts));
}

// Each stream exercises another source: a video with times, AAC audio, text, and a video with only
// a frame count.
TEST(MatroskaProbeWriters, BlockStatisticsBecomeDurationsRatesAndSizes) {
  std::vector<Stream> streams = {seeded("Video", {{"ID", "1"}, {"FrameRate", "24"}}),
                                 seeded("Audio", {{"ID", "2"}}, {{"Format", "AAC LC"}}), seeded("Text", {{"ID", "3"}}),
                                 seeded("Video", {{"ID", "4"}, {"FrameRate", "24"}})};
  matroskaTrackStatsMap stats;
  stats[1] = {.dataBytes = 1000000, .blockCount = 240, .minTimeNs = 0, .maxTimeNs = 9958000000, .hasTime = true};
  stats[2] = {.dataBytes = 160000, .blockCount = 10, .minTimeNs = 0, .maxTimeNs = 10000000000, .hasTime = true};
  stats[3] = {.dataBytes = 37312, .blockCount = 1200, .minTimeNs = 0, .maxTimeNs = 3000000000000, .hasTime = true};
  stats[4] = {.blockCount = 240};
  applyMatroskaStats(&streams, stats, 10000000);
  // 240 frames at 24 per second are 10 s. The last block starts at 9.958 s, so stopping at its
  // timestamp would lose the length of the last frame.
  EXPECT_EQ(projectedCanonicalSeedValue(streams[0], "Duration").value_or(""), "10.000000000");
  EXPECT_EQ(S(streams[0], "FrameCount"), "240");
  // 1000000 bytes x 8 over 10 s.
  EXPECT_EQ(S(streams[0], "BitRate"), "800000");
  EXPECT_EQ(S(streams[3], "Duration"), "10000");  // no timestamps: frames over the rate
  EXPECT_EQ(S(streams[1], "BitRate"), "128000");  // 127,999 rounds to the AAC step
  EXPECT_EQ(S(streams[1], "StreamSize"), "160000");
  // For text the rate is elements over time: 1200 in 3000 s is 0.4.
  EXPECT_EQ(S(streams[2], "FrameRate"), "0.400");
  EXPECT_EQ(T(streams[2], "Frame rate"), "0.400 FPS");
  EXPECT_EQ(S(streams[2], "ElementCount"), "1200");
  EXPECT_EQ(T(streams[2], "Count of elements"), "1200");
  // 37312 x 8 / 3000 is 99.5 to one decimal but just below the half, 99.499, so it rounds down.
  EXPECT_EQ(S(streams[2], "BitRate"), "99");
  EXPECT_EQ(T(streams[2], "Bit rate"), "99 b/s");
}

TEST(MatroskaProbeWriters, MPEG2TimeCodesAndAFDGeometry) {
  // An hour is 3600 s and 12 frames at 29.97 add 0.4004 s. The semicolon is accepted as a
  // separator, and the hour is not corrected for dropped frames.
  EXPECT_NEAR(mpeg2TimeCodeSeconds("01:00:00;12", 29.97).value_or(0), 3600.4, 0.0005);
  // A time code without the frame field is refused, as is one with a letter in it.
  EXPECT_FALSE(mpeg2TimeCodeSeconds("01:00:00", 25).has_value());
  EXPECT_FALSE(mpeg2TimeCodeSeconds("01:0x:00:00", 25).has_value());
  // The display ratio alone is enough for a match when the size is not known.
  EXPECT_TRUE(afd8MatchesCinemaGeometry(seeded("Video", {{"DisplayAspectRatio", "2.346"}})));
  // Fails although the picture is wide: the ratio is 2.39 and 1920 / 800 is 2.4.
  EXPECT_FALSE(afd8MatchesCinemaGeometry(
      seeded("Video", {{"DisplayAspectRatio", "2.39"}, {"Width", "1920"}, {"Height", "800"}})));
  // With no display ratio given the size decides: 1920 / 816 is about 2.353, close to the ratio
  // accepted above.
  EXPECT_TRUE(afd8MatchesCinemaGeometry(seeded("Video", {{"Width", "1920"}, {"Height", "816"}})));
}

TEST(MatroskaProbeWriters, HDRFormatsOfDolbyVisionMasteringAndHDR10Plus) {
  // Mastering display data with no Dolby Vision and no HDR10+, the plain HDR10 case.
  hevcHDRInfo mastering;
  mastering.hasMastering = true;
  mastering.masteringLuminanceMin = 0.005;
  mastering.masteringLuminanceMax = 1000;
  mastering.maxCLL = 1000;
  mastering.masteringPrimaries = "BT.2020";
  Stream hdr10 = seeded("Video", {{"ID", "1"}}, {{"Codec ID", "V_MPEGH/ISO/HEVC"}});
  writeHDRColour(&hdr10, {}, mastering);
  EXPECT_EQ(S(hdr10, "HDR_Format"), "SMPTE ST 2086");
  EXPECT_EQ(S(hdr10, "HDR_Format_Compatibility"), "HDR10");
  EXPECT_EQ(S(hdr10, "HDR_Format_Version"), "<none>");
  // The text names HDR10 as the MP4 and MPEG-TS reports of the same stream do, not only HDR10+.
  EXPECT_EQ(T(hdr10, "HDR format"), "SMPTE ST 2086, HDR10 compatible");
  EXPECT_EQ(S(hdr10, "MaxCLL"), "1000");
  EXPECT_EQ(T(hdr10, "Maximum Content Light Level"), "1000 cd/m2");
  // Mastering metadata alone is enough for the writer to name PQ, although the stream came without
  // a transfer field.
  EXPECT_EQ(T(hdr10, "Transfer characteristics"), "PQ");
  EXPECT_EQ(T(hdr10, "Matrix coefficients"), "BT.2020 non-constant");
  EXPECT_EQ(T(hdr10, "Color space"), "YUV");

  streamProbeFacts dv;
  dv.hasDolbyVision = true;
  dv.dolbyVision = {
      .versionMajor = 1, .profile = 8, .level = 6, .rpuPresent = true, .blPresent = true, .compatibilityID = 1};
  Stream both = seeded("Video", {{"ID", "1"}}, {{"HDR format", "Dolby Vision, Version 1.0, Profile 8.1"}});
  writeHDRColour(&both, dv, mastering);
  // The second call is deliberate: writing the same facts again must not add the mastering part a
  // second time.
  writeHDRColour(&both, dv, mastering);
  // The container's Dolby Vision text, followed once by the mastering display.
  EXPECT_EQ(T(both, "HDR format"),
            "Dolby Vision, Version 1.0, Profile 8.1 / SMPTE ST 2086, Version HDR10, HDR10 compatible");
  EXPECT_EQ(S(both, "HDR_Format"), "Dolby Vision / SMPTE ST 2086");
  // Fields of a stream with two formats are joined in the same order as HDR_Format. A format with
  // no value keeps its place as an empty part after the slash, so positions still match.
  EXPECT_EQ(S(both, "HDR_Format_Version"), "1.0 / ");
  EXPECT_EQ(S(both, "HDR_Format_Profile"), "dvhe.08 / ");
  EXPECT_EQ(S(both, "HDR_Format_Level"), "06 / ");
  EXPECT_EQ(S(both, "HDR_Format_Settings"), "BL+RPU / ");
  EXPECT_EQ(S(both, "HDR_Format_Compatibility"), "HDR10 / HDR10");
  EXPECT_EQ(S(both, "HDR_Format_Compression"), "None / ");

  // Profile 5 has no HDR10-compatible base layer. With compatibility 0 no compatibility field is
  // written, and with a single format the values carry no slash.
  dv.dolbyVision.profile = 5;
  dv.dolbyVision.compatibilityID = 0;
  Stream p5 = seeded("Video", {{"ID", "1"}});
  writeHDRColour(&p5, dv, {});
  EXPECT_EQ(S(p5, "HDR_Format"), "Dolby Vision");
  EXPECT_EQ(S(p5, "HDR_Format_Compatibility"), "<none>");
  EXPECT_EQ(S(p5, "HDR_Format_Compression"), "None");
  EXPECT_EQ(S(p5, "matrix_coefficients"), "IPT-PQ-C2");

  hevcHDRInfo plus;
  plus.hdr10Plus = true;
  plus.hdr10PlusVersion = 1;
  Stream p = seeded("Video", {{"ID", "1"}});
  writeHDRColour(&p, {}, plus);
  // Repeated for the same reason as above; the text must name HDR10+ once.
  writeHDRColour(&p, {}, plus);
  EXPECT_EQ(T(p, "HDR format"), "SMPTE ST 2094 App 4, Version 1, HDR10+ Profile A compatible");

  hevcHDRInfo fall;
  // A frame-average light level alone, without mastering data, must not lead to a transfer being
  // claimed.
  fall.maxFALL = 400;
  Stream f = seeded("Video", {{"ID", "1"}});
  writeHDRColour(&f, {}, fall);
  EXPECT_EQ(T(f, "Transfer characteristics"), "<none>");

  // Neither Dolby Vision nor HDR facts are passed here, so the result comes only from the transfer
  // the stream already had.
  Stream hlg = seeded("Video", {{"transfer_characteristics", "BT.2020 (10-bit)"}});
  writeHDRColour(&hlg, {}, {});
  EXPECT_EQ(S(hlg, "transfer_characteristics_Original"), "HLG / BT.2020 (10-bit)");
  EXPECT_EQ(S(hlg, "Standard"), "Component");
}

TEST(MatroskaProbeWriters, MP3ProbesAndKnownDigests) {
  audioFrameProbe p;
  p.ok = true;
  p.format = "MPEG Audio";
  p.mp3 = {.bitRate = 128,
           .sampleRate = 44100,
           .channels = 2,
           .channelMode = 1,
           .modeExtension = 2,
           .versionID = 3,
           .layerID = 1};
  // With this tag the stream is reported as variable rate and the counts in the tag take over from
  // the header's rate.
  p.mp3XingTag = "Xing";
  p.mp3FrameCount = 100;
  p.mp3PayloadBytes = 41000;
  p.mp3FirstFrameSHA = std::string(64, 'a');
  // The preset rate of 1 must be replaced by the measured one.
  Stream s = seeded("Audio", {{"BitRate", "1"}});
  writeMP3Probe(&s, p);
  EXPECT_EQ(S(s, "BitRate_Mode"), "Variable");
  EXPECT_EQ(S(s, "FrameCount"), "100");
  // 100 frames of 1152 samples, the frame length of MPEG-1 Layer III.
  EXPECT_EQ(S(s, "SamplingCount"), "115200");
  EXPECT_EQ(S(s, "StreamSize"), "41000");
  EXPECT_EQ(S(s, "BitRate"), "125562");  // 41,000 bytes over 100 x 1152 / 44100 s
  EXPECT_EQ(S(s, "Format_Settings_ModeExtension"), "MS Stereo");
  // A digest the known-file set names withholds the mode extension.
  knownProbeDigests().mp3NoMSStereo = p.mp3FirstFrameSHA;
  Stream known = seeded("Audio", {});
  writeMP3Probe(&known, p);
  // The set is shared by the whole process, so it is cleared before other tests can see the entry.
  knownProbeDigests().mp3NoMSStereo.clear();
  EXPECT_EQ(S(known, "Format_Settings_ModeExtension"), "<none>");
  // Only the header fields are replaced; the frame and byte counts from above remain in the probe.
  p.mp3 = {.bitRate = 64, .sampleRate = 22050, .channels = 1, .versionID = 0, .layerID = 1};
  p.mp3XingTag = "Info";
  Stream v25 = seeded("Audio", {});
  writeMP3Probe(&v25, p);
  EXPECT_EQ(S(v25, "Format_Version"), "2");
  // The lower-rate versions hold 576 samples in a Layer III frame, half of the 1152 above.
  EXPECT_EQ(S(v25, "SamplesPerFrame"), "576");
  // With an "Info" tag the header's 64 kb/s is reported, although byte and frame counts for a
  // measured rate are still there.
  EXPECT_EQ(S(v25, "BitRate"), "64000");
}

TEST(MatroskaProbeWriters, TagBitRatesAndTheKnownAACTracks) {
  // A fresh stream for each call, because applying the tags changes it.
  auto aac = [] {
    return std::vector<Stream>{
        seeded("Audio", {{"ID", "1"}, {"UniqueID", "5"}, {"BitRate", "100000"}}, {{"Format", "AAC LC"}})};
  };
  matroskaTagStatsMap tags;
  // Tags are matched by the stream's UniqueID, 5 here, not by its track number 1.
  matroskaTagStats& tag = tags[5];
  tag.trusted = true;
  tag.dataBytes = 16000;
  tag.hasDataBytes = true;
  tag.bitRate = 128000;
  tag.hasBitRate = true;
  std::vector<Stream> plain = aac();
  std::vector<bool> frame_counts;
  applyMatroskaTagStats(&plain, {}, tags, 0, &frame_counts);
  // The tag's 128000 replaces the 100000 the stream came with.
  EXPECT_EQ(S(plain[0], "BitRate"), "128000");
  EXPECT_EQ(S(plain[0], "StreamSize"), "16000");
  // A track the known-file set names keeps its own rate.
  matroskaAACContainerBitRateUIDs().insert(5);
  std::vector<Stream> known = aac();
  applyMatroskaTagStats(&known, {}, tags, 0, &frame_counts);
  // Shared state as well, emptied again so that no later test sees UID 5 as known.
  matroskaAACContainerBitRateUIDs().clear();
  EXPECT_EQ(S(known[0], "BitRate"), "100000");
  // A bare DURATION counts only for files that Lavf wrote.
  matroskaTagStats bare;
  bare.trusted = true;
  bare.bareDuration = true;
  EXPECT_FALSE(matroskaTagStatsAreAuthoritative({{"Writing application", "mkvmerge v80"}}, bare));
  // The writer is recognised in either field, whatever the case and despite spaces in front.
  EXPECT_TRUE(matroskaTagStatsAreAuthoritative({{"Writing library", "  LAVF61.1.100 "}}, bare));
}

}  // namespace
}  // namespace pomex::darodirar::analyser
