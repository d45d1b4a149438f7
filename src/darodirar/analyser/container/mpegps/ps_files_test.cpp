/*
 * Checks the set reader on sparse files that hold a few packets at chosen offsets, so that windows
 * of many megabytes can be tried with little real data. The window cases add files in order, read
 * the set and compare its flags, scannedBytes and bytesRead with sums of window sizes. Those sums
 * pin down the exact series of probes and re-reads, so a changed window or an extra pass shows up
 * here. Two cases need ffmpeg: one splits a real stream, the other wants real AC-3 frames.
 */
#include "darodirar/analyser/container/mpegps/ps_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/context.h"
#include "testing/ffmpeg_sources.h"
#include "testing/mpegts_writer.h"
#include "testing/ps_writer.h"
#include "testing/sparse_file.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser::mpegps {
namespace {

namespace tk = pomex::testing;
using tk::Bytes;

// At the DVD mux rate the window of a set is 5,040,000 bytes: its head (as a title VOB) is
// rounded up to 5,046,272.
constexpr int64_t kSetWindow = 5040000;
// 77 blocks of kPSTitleHeadAlign, the first multiple not below kSetWindow.
constexpr int64_t kSetTitleHead = 5046272;

// One DVD sector holding one PES packet.
Bytes setSector(uint8_t id, Bytes payload, std::optional<uint64_t> pts, const Bytes& privateHeader = {}) {
  tk::PsWriter w;
  tk::PesPacket pes;
  pes.stream_id = id;
  pes.pts = pts;
  // The private header has to lead the payload, because the substream id it carries becomes part
  // of the stream's key.
  pes.payload = privateHeader;
  pes.payload.insert(pes.payload.end(), payload.begin(), payload.end());
  w.Pack({tk::PesBytes(pes)});
  return w.bytes();
}

// With 100 payload bytes in each packet, a stream's byte count tells how many packets were parsed:
// 200 means two.
Bytes setAudio(uint64_t pts) { return setSector(0xC0, Bytes(100, 0x33), pts); }

// Video user data before a picture: captions that decode (field 1 command), or a caption
// header whose pairs are all null.
Bytes setCaptionVideo(bool decoded, uint64_t pts) {
  Bytes es = {0, 0, 1, 0xB2, 'G', 'A', '9', '4', 3, 0x41, 0xFF};
  // The two kinds of video differ only in the last two bytes here, so a different outcome can come
  // only from decoding the pair.
  const Bytes pair = decoded ? Bytes{0xFC, 0x94, 0x2F} : Bytes{0xFC, 0x80, 0x80};
  es.insert(es.end(), pair.begin(), pair.end());
  es.insert(es.end(), {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8});
  return setSector(0xE0, es, pts);
}

// Lays sectors end to end, so that one part of a sparse file can hold several.
Bytes setJoin(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Files are read in the order they were added. total is right only while every file of the set
// goes through add.
struct setCase {
  tk::TempDir dir;
  std::vector<std::string> paths;
  int64_t total = 0;

  void add(const std::string& name, int64_t size, const std::vector<std::pair<int64_t, Bytes>>& parts) {
    paths.push_back(tk::WriteSparseFile(dir, "VIDEO_TS/" + name, size, parts));
    total += size;
  }
};

// A key is the stream id followed by the substream id, or by 0xFF where there is none: 0xC0FF for
// the audio here, 0xBD80 for an AC-3 substream. A missing key yields a static default stream, so
// the caller never dereferences end().
const psStream& setStream(const psFileSetParse& r, uint16_t key) {
  static const psStream none;
  auto it = r.parser->streams.find(key);
  return it == r.parser->streams.end() ? none : it->second;
}

TEST(PSFileSetTest, TitleSetReadsTheEdgesOfTheSet) {
  setCase set;
  const int64_t size = 6000000;
  set.add("VTS_01_1.VOB", size, {{0, setAudio(90000)}});
  set.add("VTS_01_2.VOB", size, {{0, setAudio(900000)}});
  const Bytes tail = setAudio(1800000);
  // Ends on the last byte of the file, which the tail window must reach.
  set.add("VTS_01_3.VOB", size, {{size - int64_t(tail.size()), tail}});
  const psFileSetParse r = readMPEGPSFileSet(set.paths, set.total, {.vob = true, .parseSpeed = 0.5}, {});
  ASSERT_TRUE(r.found);
  EXPECT_TRUE(r.options.sampled);
  // 10,086,272 of 18,000,000 bytes, hence sampled.
  EXPECT_EQ(r.options.scannedBytes, kSetTitleHead + kSetWindow);
  EXPECT_FALSE(r.options.captionRescan);
  EXPECT_FALSE(r.parser->quickAC3);
  // One section break, between the head and the tail.
  EXPECT_EQ(r.parser->section, 1);
  // The middle file is never read: only the head's and the tail's packets count.
  EXPECT_EQ(setStream(r, 0xC0FF).bytes, 200u);
  EXPECT_EQ(r.parser->anyPTS.min, 90000u);
  EXPECT_EQ(r.parser->anyPTS.max, 1800000u);
  // The probe of the first file costs reads but is no part of scannedBytes.
  EXPECT_EQ(r.bytesRead, uint64_t(kPSProbeBytes + kSetTitleHead + kSetWindow));
  EXPECT_TRUE(r.cutWindows.empty());
}

TEST(PSFileSetTest, FullSpeedReadsEveryFileInOrder) {
  // An unset speed of 0 must behave like 1.
  for (double speed : {0.0, 1.0}) {
    setCase set;
    set.add("VTS_01_1.VOB", 100000, {{0, setAudio(90000)}});
    set.add("VTS_01_2.VOB", 150000, {{4096, setAudio(900000)}});
    set.add("VTS_01_3.VOB", 120000, {{50000, setAudio(1800000)}});
    const psFileSetParse r = readMPEGPSFileSet(set.paths, set.total, {.vob = true, .parseSpeed = speed}, {});
    ASSERT_TRUE(r.found) << speed;
    EXPECT_FALSE(r.options.sampled);
    EXPECT_EQ(r.options.scannedBytes, 370000);
    EXPECT_EQ(r.parser->section, 0);
    EXPECT_EQ(setStream(r, 0xC0FF).bytes, 300u);
    // Exactly the size of the files: this route makes no window probe.
    EXPECT_EQ(r.bytesRead, 370000u);
  }
}

// A program stream cut into three VOBs at pack boundaries reads as the stream it was cut from.
TEST(PSFileSetTest, SplitStreamReadsAsOne) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  tk::TempDir dir;
  const std::string whole = dir.Join("whole.vob").string();
  ASSERT_NO_FATAL_FAILURE(
      tk::RunToolOk(tk::FFmpegTestSourceArgv("720x576", "3", {"-target", "pal-dvd", "-b:v", "1M"}, whole)));
  const std::string bytes = [&] {
    std::ifstream in(whole, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  ASSERT_GT(bytes.size(), 3 * tk::kPsSectorSize);
  const size_t sectors = bytes.size() / tk::kPsSectorSize;
  std::vector<std::string> paths;
  for (int part = 0; part < 3; ++part) {
    // Dividing before multiplying by the sector size puts each cut on a sector: 10 sectors split
    // as 0-3, 3-6 and 6-10. The last part also takes any bytes after the last whole sector.
    const size_t from = sectors * size_t(part) / 3 * tk::kPsSectorSize;
    const size_t to = part == 2 ? bytes.size() : sectors * size_t(part + 1) / 3 * tk::kPsSectorSize;
    paths.push_back(
        dir.WriteFile("VIDEO_TS/VTS_01_" + std::to_string(part + 1) + ".VOB", bytes.substr(from, to - from)).string());
  }
  auto one = mediaFile::Open(whole, Context::Background());
  ASSERT_TRUE(one.has_value());
  // The reference result: the uncut file through one parser.
  psStreamParser alone;
  ASSERT_TRUE(alone.parseReader(psFileRange(*one, 0, int64_t(bytes.size()))));

  const psFileSetParse r = readMPEGPSFileSet(paths, int64_t(bytes.size()), {.vob = true, .parseSpeed = 1}, {});
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.options.scannedBytes, int64_t(bytes.size()));
  EXPECT_EQ(r.parser->streamOrder, alone.streamOrder);
  for (const auto& [key, s] : alone.streams) {
    SCOPED_TRACE(key);
    const psStream& got = setStream(r, key);
    EXPECT_EQ(got.bytes, s.bytes);
    EXPECT_EQ(got.audioFrames, s.audioFrames);
    EXPECT_EQ(got.videoFrameCount, s.videoFrameCount);
    EXPECT_EQ(got.pts.min, s.pts.min);
    EXPECT_EQ(got.pts.max, s.pts.max);
  }
  ASSERT_NE(r.parser->videoParser(0xE0FF), nullptr);
  ASSERT_NE(alone.videoParser(0xE0FF), nullptr);
  // A picture lost or counted twice at a cut would make these differ.
  EXPECT_EQ(r.parser->videoParser(0xE0FF)->pictureCount, alone.videoParser(0xE0FF)->pictureCount);
}

TEST(PSFileSetTest, CaptionsWidenTheEdges) {
  // Larger than the widest head, so no window is clamped to its file, and two such files exceed
  // even the widest scan, which keeps every row sampled.
  constexpr int64_t kSize = 21000000;
  constexpr int64_t kCaptionHead = 20185088;  // 20,160,000 rounded up to 64 KiB
  constexpr int64_t kShortHead = 6160384;     // 6,155,000 rounded up
  // scanned belongs to the parse that was kept; read adds up every probe and window on the way to
  // it.
  struct row {
    const char* name;
    std::vector<std::pair<int64_t, Bytes>> first;
    bool rescan, headerRescan;
    int64_t scanned;
    uint64_t read;
  };
  // Decoded captions restart the set read, which repeats the probe and trims the tail. A header
  // alone costs a short and a long re-read without another probe, and the short one is kept. In
  // the last row offset 12,000,000 lies past the short head of 6,160,384 but inside the long one
  // of 20,185,088.
  const row rows[] = {
      {"decoded captions",
       {{0, setCaptionVideo(true, 90000)}},
       true,
       false,
       kCaptionHead + kPSCaptionWindow - kPSCaptionTailTrim,
       uint64_t(2 * kPSProbeBytes + kSetTitleHead + kSetWindow + kCaptionHead + kPSCaptionWindow - kPSCaptionTailTrim)},
      {"a caption header alone",
       {{0, setCaptionVideo(false, 90000)}},
       false,
       true,
       kShortHead + kPSCaptionHeaderShortWindow,
       uint64_t(kPSProbeBytes + kSetTitleHead + kSetWindow + kShortHead + kPSCaptionHeaderShortWindow + kCaptionHead +
                kPSCaptionHeaderLongWindow)},
      // Captions decode only in the long re-read: its parser is kept.
      {"captions further in",
       {{0, setCaptionVideo(false, 90000)}, {12000000, setCaptionVideo(true, 900000)}},
       false,
       true,
       kCaptionHead + kPSCaptionHeaderLongWindow,
       uint64_t(kPSProbeBytes + kSetTitleHead + kSetWindow + kShortHead + kPSCaptionHeaderShortWindow + kCaptionHead +
                kPSCaptionHeaderLongWindow)},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    setCase set;
    set.add("VTS_01_1.VOB", kSize, c.first);
    const Bytes tail = setAudio(2700000);
    set.add("VTS_01_2.VOB", kSize, {{kSize - int64_t(tail.size()), tail}});
    const psFileSetParse r = readMPEGPSFileSet(set.paths, set.total, {.vob = true, .parseSpeed = 0.5}, {});
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.options.captionRescan, c.rescan);
    EXPECT_EQ(r.options.captionHeaderRescan, c.headerRescan);
    EXPECT_EQ(r.options.scannedBytes, c.scanned);
    EXPECT_TRUE(r.options.sampled);
    EXPECT_EQ(r.bytesRead, c.read);
  }
}

// A menu VOB: a plain head read of at most 4,200,000 bytes, joined by what a full edge read finds
// later in the file (AC-3 statistics, sub-pictures, navigation packets).
TEST(PSFileSetTest, MenuVOBJoinsTheEdgeRead) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  tk::TempDir dir;
  const std::string ac3 = dir.Join("a.ac3").string();
  ASSERT_NO_FATAL_FAILURE(tk::RunToolOk({ffmpeg, "-v", "error", "-f", "lavfi", "-i", "sine", "-t", "0.2", "-ar",
                                         "48000", "-c:a", "ac3", "-b:a", "192k", ac3}));
  const std::string frames = dir.ReadFile("a.ac3");
  // Two whole 768-byte frames (192 kb/s at 48 kHz) a sector.
  ASSERT_GE(frames.size(), 1536u);
  const Bytes es(frames.begin(), frames.begin() + 1536);
  const Bytes audio = setSector(0xBD, es, 90000, tk::DvdAc3PrivateHeader(0x80));
  const Bytes late = setJoin({setSector(0xBD, es, 900000, tk::DvdAc3PrivateHeader(0x80)),
                              setSector(0xBD, Bytes(200, 0x11), 900000, tk::DvdSubpicturePrivateHeader(0x20)),
                              setSector(0xBF, Bytes(300, 0x22), std::nullopt)});
  const int64_t size = 6000000;
  setCase set;
  // Offset 5,500,000 is past the head read and past the edge read's head of 5,040,000. Only the
  // tail, which starts at 960,000, reaches the late sectors.
  set.add("VIDEO_TS.VOB", size, {{0, audio}, {5500000, late}});

  const psFileSetParse r = readMPEGPSFileSet(set.paths, size, {.vob = true, .menuVOB = true, .parseSpeed = 0.5}, {});
  ASSERT_TRUE(r.found);
  EXPECT_TRUE(r.options.sampled);
  EXPECT_EQ(r.options.scannedBytes, kPSMenuHeadLimit);
  // The edge read sets dvdIFO on its own copy of the options, so it must not show here.
  EXPECT_FALSE(r.options.dvdIFO);
  const psStream& a = setStream(r, 0xBD80);
  ASSERT_TRUE(a.hasAC3);
  // The head read's own two frames, the edge read's statistics of the head's and the late ones.
  EXPECT_EQ(a.audioFrames, 2u);
  // Two frames at offset 0 and two late ones. The edge read's count replaces the head's 2; adding
  // them would give 6.
  EXPECT_EQ(a.ac3.dialnormCount, 4);
  EXPECT_EQ(setStream(r, 0xBD20).kind, "Text");
  EXPECT_EQ(setStream(r, 0xBFFF).kind, "Menu");
  // The head's own stream comes first, followed by those taken from the edge read.
  EXPECT_EQ(r.parser->streamOrder, (std::vector<uint16_t>{0xBD80, 0xBD20, 0xBFFF}));
  // One probe, the head read and two edges, which are not rounded up for a menu VOB.
  EXPECT_EQ(r.bytesRead, uint64_t(kPSProbeBytes + kPSMenuHeadLimit + 2 * kSetWindow));

  // A small menu VOB is read whole by the head read; both edges cover all of it.
  setCase small;
  small.add("VIDEO_TS.VOB", 300000, {{0, audio}});
  const psFileSetParse s =
      readMPEGPSFileSet(small.paths, 300000, {.vob = true, .menuVOB = true, .parseSpeed = 0.5}, {});
  ASSERT_TRUE(s.found);
  EXPECT_FALSE(s.options.sampled);
  EXPECT_EQ(s.options.scannedBytes, 300000);
}

TEST(PSFileSetTest, MissingFilesAndCancellation) {
  // Cancelled before any file is opened, so a read under this context must end with 0 bytes.
  auto [cancelled, cancel] = WithCancel(Context::Background());
  cancel();
  for (double speed : {0.5, 1.0}) {
    SCOPED_TRACE(speed);
    setCase set;
    set.add("VTS_01_1.VOB", 100000, {{0, setAudio(90000)}});
    const std::string gone = set.dir.Join("VIDEO_TS/VTS_01_2.VOB").string();
    const mpegPSOptions o{.vob = true, .parseSpeed = speed};
    EXPECT_FALSE(readMPEGPSFileSet({}, 0, o, {}).found);
    EXPECT_FALSE(readMPEGPSFileSet({gone}, 100000, o, {}).found);
    // The missing file is the last of the set, so both speeds need it: one for the tail, the other
    // because it reads every file.
    EXPECT_FALSE(readMPEGPSFileSet({set.paths[0], gone}, 200000, o, {}).found);
    // The counterpart of the line above: with a readable path in second place the same call
    // succeeds, so the missing file alone made it fail.
    EXPECT_TRUE(readMPEGPSFileSet({set.paths[0], set.paths[0]}, 200000, o, {}).found);
    const psFileSetParse stopped = readMPEGPSFileSet(set.paths, 100000, o, cancelled);
    EXPECT_FALSE(stopped.found);
    EXPECT_EQ(stopped.bytesRead, 0u);
    setCase empty;
    // This file opens but has size 0. At speed 0.5 the size check stops the read before any
    // window; at 1.0 the loop ends with nothing found.
    empty.add("VTS_01_1.VOB", 0, {});
    EXPECT_FALSE(readMPEGPSFileSet(empty.paths, 0, o, {}).found);
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser::mpegps
