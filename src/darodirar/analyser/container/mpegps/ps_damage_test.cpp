// Damaged and random program streams and raw MPEG video: the readers keep what they find and
// never crash, overrun a bound of their own or read without bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "base/context.h"
#include "darodirar/analyser/analyze.h"
#include "darodirar/analyser/container/mpegps/ps_files.h"
#include "darodirar/analyser/container/mpegps/ps_parser.h"
#include "darodirar/analyser/container/mpegps/ps_windows.h"
#include "darodirar/analyser/container/mpegps/raw_video.h"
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

constexpr uint32_t kDmgSeed = 20261216;
constexpr int kDmgMutantsPerFixture = 12;

struct dmgFixture {
  std::string name;
  Bytes bytes;
};

Bytes dmgRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string dmgWrite(const tk::TempDir& dir, const std::string& name, const Bytes& b) {
  const std::string path = dir.Join(name).string();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return path;
}

// Program streams of every payload kind the parser consumes, written by ffmpeg and by the test
// kit (navigation packs, sub-pictures, ADTS AAC, all in DVD sectors).
class PSDamage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tk::TempDir();
    struct job {
      const char* name;
      std::vector<std::string> args;
    };
    const job jobs[] = {
        {"dvd.vob", {"-target", "pal-dvd", "-s", "352x288", "-b:v", "800k"}},
        {"mpeg1.mpg", {"-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}},
        {"lpcm.vob", {"-c:v", "mpeg2video", "-c:a", "pcm_dvd", "-f", "vob"}},
        {"dts.vob", {"-c:v", "mpeg2video", "-c:a", "dca", "-strict", "-2", "-f", "vob"}},
        {"avc.vob", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "mp2", "-f", "vob"}},
        {"raw.m2v", {"-an", "-c:v", "mpeg2video", "-f", "mpeg2video"}},
    };
    for (const job& j : jobs) {
      auto r = tk::RunTool(tk::FFmpegTestSourceArgv("352x288", "1", j.args, dir_->Join(j.name).string()));
      if (!r || r->exit_code != 0) {
        failed_ = j.name;
        return;
      }
      fixtures_.push_back({j.name, dmgRead(dir_->Join(j.name).string())});
    }
    fixtures_.push_back({"kit.vob", kitStream()});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
    fixtures_.clear();
  }

  // Navigation packs, a sub-picture, ADTS frames in an MPEG audio stream id and a program end.
  static Bytes kitStream() {
    tk::PsWriter w;
    w.Nav({}, {});
    Bytes sub(300, 0x5A);
    w.Stream(0xBD, sub, 90000, tk::DvdSubpicturePrivateHeader(0x21));
    Bytes adts;
    for (int i = 0; i < 40; ++i) {
      // LC, 48 kHz, two channels, 64-byte frames with no CRC.
      const Bytes frame = {0xFF, 0xF1, 0x4C, 0x80, 0x08, 0x1F, 0xFC};
      adts.insert(adts.end(), frame.begin(), frame.end());
      adts.insert(adts.end(), 64 - frame.size(), uint8_t(i));
    }
    w.Stream(0xC0, adts, 90000);
    w.Nav({}, {});
    w.End();
    return w.bytes();
  }

  static Bytes mutate(const Bytes& in, std::mt19937& rng) {
    Bytes b = in;
    if (b.empty()) return b;
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    switch (pick(6)) {
      case 0:  // scattered bytes
        for (size_t k = 0, n = 1 + pick(64); k < n; ++k) b[pick(b.size())] = uint8_t(rng());
        break;
      case 1:  // start codes where none belong
        for (size_t k = 0, n = 1 + pick(32); k < n && b.size() > 4; ++k) {
          const size_t at = pick(b.size() - 4);
          const uint8_t code = uint8_t(0xB9 + pick(0xEF - 0xB9 + 1));
          const uint8_t sc[] = {0, 0, 1, code};
          std::copy_n(sc, 4, b.begin() + std::ptrdiff_t(at));
        }
        break;
      case 2:  // cut short
        b.resize(pick(b.size()));
        break;
      case 3:  // packet lengths and header lengths changed
        for (size_t i = 0; i + 9 < b.size(); ++i) {
          if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] >= 0xBB && pick(4) == 0) {
            b[i + 4 + pick(5)] = uint8_t(rng());
          }
        }
        break;
      case 4: {  // a run of one byte value
        const size_t at = pick(b.size());
        const size_t n = std::min(b.size() - at, 1 + pick(8192));
        std::fill_n(b.begin() + std::ptrdiff_t(at), n, pick(2) ? 0x00 : 0xFF);
        break;
      }
      default: {  // a piece copied over another place
        const size_t from = pick(b.size());
        const size_t to = pick(b.size());
        const size_t n = std::min({b.size() - from, b.size() - to, 1 + pick(16384)});
        std::copy_n(in.begin() + std::ptrdiff_t(from), n, b.begin() + std::ptrdiff_t(to));
        break;
      }
    }
    return b;
  }

  // What a parse of n bytes may leave behind, whatever the bytes.
  static void expectBounded(const psStreamParser& p, size_t n, const std::string& what) {
    uint64_t sum = 0;
    for (const auto& [key, s] : p.streams) {
      sum += s.bytes;
      EXPECT_LE(s.audioBuffer.size(), size_t{512 * 1024}) << what;
      EXPECT_LE(s.terminalBytes.size(), 16u) << what;
      if (const videoStreamProbe* v = p.sink.videoStream(key); v != nullptr && v->whole) {
        EXPECT_LE(v->whole->avcBuffer.size(), size_t{4} << 20) << what;
      }
      EXPECT_LE(s.videoCCCarry.size(), 3u) << what;
      EXPECT_LE(s.videoHeaderCarry.size(), 3u) << what;
      EXPECT_GE(s.videoFrameCount, 0) << what;
    }
    EXPECT_LE(sum, n) << what;
    EXPECT_EQ(p.streams.size(), p.streamOrder.size()) << what;
  }

  static inline tk::TempDir* dir_ = nullptr;
  static inline std::vector<dmgFixture> fixtures_;
  static inline std::string failed_;
};

TEST_F(PSDamage, MutatedStreamsParseWithinBounds) {
  ASSERT_TRUE(failed_.empty()) << "ffmpeg could not write " << failed_;
  std::mt19937 rng(kDmgSeed);
  for (const dmgFixture& f : fixtures_) {
    {
      psStreamParser whole;
      whole.parseReader(psSpanSource(f.bytes));
      expectBounded(whole, f.bytes.size(), f.name);
      // Past the quick limit AC-3 frames are counted from their headers alone: the same count.
      psStreamParser quick(true);
      quick.quickAC3Max = 4;
      quick.parseReader(psSpanSource(f.bytes));
      for (const auto& [key, s] : whole.streams) {
        if (s.hasAC3) {
          EXPECT_EQ(quick.streams.at(key).audioFrames, s.audioFrames) << f.name;
        }
      }
    }
    for (int m = 0; m < kDmgMutantsPerFixture; ++m) {
      const Bytes b = mutate(f.bytes, rng);
      const std::string what = f.name + " mutant " + std::to_string(m);
      psStreamParser p;
      p.parseReader(psSpanSource(b));
      expectBounded(p, b.size(), what);
      psStreamParser quick(true);
      quick.quickAC3Max = 4;
      quick.parseReader(psSpanSource(b));
      expectBounded(quick, b.size(), what + " quick");
      // The same bytes as a two-file set at half speed: the windows overlap, each counts once.
      const std::string one = dmgWrite(*dir_, "set/VIDEO_TS/VTS_01_1.VOB", Bytes(b.begin(), b.begin() + b.size() / 2));
      const std::string two = dmgWrite(*dir_, "set/VIDEO_TS/VTS_01_2.VOB", Bytes(b.begin() + b.size() / 2, b.end()));
      const psFileSetParse r = readMPEGPSFileSet({one, two}, int64_t(b.size()), {.vob = true, .parseSpeed = 0.5}, {});
      // At most two probes and four edge reads of both files (a caption re-read, two header
      // re-reads), each no larger than the files.
      EXPECT_LE(r.bytesRead, 8 * b.size() + 2 * uint64_t(kPSProbeBytes)) << what;
      if (r.found) expectBounded(*r.parser, 2 * b.size(), what);
      if (f.name == "raw.m2v") {
        auto file = mediaFile::Open(dmgWrite(*dir_, "mutant.m2v", b), Context::Background());
        ASSERT_TRUE(file.has_value());
        const mpegVideoParse v = ParseMPEGVideo(*file, int64_t(b.size()));
        EXPECT_LE(file->BytesRead(), b.size()) << what;
        if (v.ok) {
          EXPECT_EQ(v.streams.size(), 1u) << what;
        }
      }
    }
  }
}

// Whole analyses of damaged files: a report (never an error), and reads bounded by the file.
TEST_F(PSDamage, MutatedFilesAnalyse) {
  ASSERT_TRUE(failed_.empty()) << "ffmpeg could not write " << failed_;
  std::mt19937 rng(kDmgSeed + 2);
  for (const dmgFixture& f : fixtures_) {
    const std::string ext = f.name.substr(f.name.find('.'));
    for (int m = 0; m < 4; ++m) {
      const Bytes b = mutate(f.bytes, rng);
      const std::string what = f.name + " mutant " + std::to_string(m);
      // Inside a VIDEO_TS folder, as a title VOB of a two-file set and as a menu VOB too.
      const std::vector<std::string> paths = {
          dmgWrite(*dir_, "whole" + ext, b), dmgWrite(*dir_, "dvd/VIDEO_TS/VTS_01_1.VOB", b),
          dmgWrite(*dir_, "dvd/VIDEO_TS/VTS_01_2.VOB", b), dmgWrite(*dir_, "dvd/VIDEO_TS/VIDEO_TS.VOB", b)};
      for (const std::string& path : paths) {
        analysisStats stats;
        auto r = AnalyzeFileWithOptions(Context::Background(), path, {}, &stats);
        ASSERT_TRUE(r.has_value()) << what << " " << path;
        EXPECT_LE(stats.bytesRead, 4 * b.size() + uint64_t(kPSProbeBytes) + 4096) << what << " " << path;
      }
    }
  }
}

TEST_F(PSDamage, RandomBytesBehindAPackHeader) {
  std::mt19937 rng(kDmgSeed + 1);
  for (int m = 0; m < 16; ++m) {
    Bytes b = tk::PsPackHeaderBytes({});
    const size_t n = std::uniform_int_distribution<size_t>(0, 256 * 1024)(rng);
    for (size_t i = 0; i < n; ++i) b.push_back(uint8_t(rng()));
    psStreamParser p;
    p.parseReader(psSpanSource(b));
    expectBounded(p, b.size(), "random " + std::to_string(m));
    Bytes raw = {0, 0, 1, 0xB3};
    raw.insert(raw.end(), b.begin(), b.end());
    auto file = mediaFile::Open(dmgWrite(*dir_, "random.m2v", raw), Context::Background());
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(ParseMPEGVideo(*file, int64_t(raw.size())).ok);
    EXPECT_EQ(file->BytesRead(), raw.size());
  }
}

// A 4 GiB program stream of which only a real head and tail were written: the reads stay within
// the probe and the two windows, whatever the size.
TEST_F(PSDamage, SparseFourGiBStreamReadsOnlyItsWindows) {
  ASSERT_TRUE(failed_.empty()) << "ffmpeg could not write " << failed_;
  const Bytes& dvd = fixtures_.front().bytes;
  // The tail as it is four gigabytes on: its clock an hour and a half later, past what the
  // bytes between take at the DVD rate, so that no restart hides between the windows.
  const std::string latePath = dir_->Join("late.vob").string();
  auto made = tk::RunTool(tk::FFmpegTestSourceArgv(
      "352x288", "1", {"-target", "pal-dvd", "-s", "352x288", "-b:v", "800k", "-output_ts_offset", "5400"}, latePath));
  ASSERT_TRUE(made && made->exit_code == 0);
  const Bytes late = dmgRead(latePath);
  const int64_t size = int64_t{4} << 30;
  const int64_t tailAt = (size - int64_t(late.size())) / int64_t(tk::kPsSectorSize) * int64_t(tk::kPsSectorSize);
  const std::string path = tk::WriteSparseFile(*dir_, "big.vob", size, {{0, dvd}, {tailAt, late}});
  auto file = mediaFile::Open(path, Context::Background());
  ASSERT_TRUE(file.has_value());
  const psWindowedParse r = parseMPEGPSWindows(*file, size, {.parseSpeed = 0.5});
  ASSERT_TRUE(r.found);
  EXPECT_TRUE(r.options.sampled);
  const uint64_t windows = uint64_t(r.options.scannedBytes);
  EXPECT_LE(file->BytesRead(), windows + uint64_t(kPSProbeBytes));
  EXPECT_LE(windows, uint64_t(2 * kPSMaxWindow));
  // The whole analysis: the detection head, the probe, the two windows.
  analysisStats stats;
  auto report = AnalyzeFileWithOptions(Context::Background(), path, {}, &stats);
  ASSERT_TRUE(report.has_value());
  EXPECT_FALSE(report->Streams.empty());
  EXPECT_LE(stats.bytesRead, windows + uint64_t(kPSProbeBytes) + 4096);
  EXPECT_TRUE(stats.cutWindows.empty());

  // A 4 GiB raw MPEG video file: the cap is read, the rest estimated and the window noted as cut.
  const auto raw = std::ranges::find_if(fixtures_, [](const dmgFixture& f) { return f.name == "raw.m2v"; });
  ASSERT_NE(raw, fixtures_.end());
  auto m2v = mediaFile::Open(tk::WriteSparseFile(*dir_, "big.m2v", size, {{0, raw->bytes}}), Context::Background());
  ASSERT_TRUE(m2v.has_value());
  const mpegVideoParse v = ParseMPEGVideo(*m2v, size);
  ASSERT_TRUE(v.ok);
  EXPECT_TRUE(v.estimated);
  EXPECT_EQ(m2v->BytesRead(), uint64_t(kRawMPEGVideoCap));
  EXPECT_EQ(m2v->CutWindows(), std::vector<std::string>{std::string(kRawMPEGVideoWindow)});

  // The same as a title set of four 1 GiB VOBs: the head of the first, the tail of the last.
  std::vector<std::string> set;
  const int64_t part = int64_t{1} << 30;
  for (int i = 1; i <= 4; ++i) {
    std::vector<std::pair<int64_t, Bytes>> parts;
    if (i == 1) parts.push_back({0, dvd});
    if (i == 4) parts.push_back({part - int64_t(late.size()), late});
    set.push_back(tk::WriteSparseFile(*dir_, "VIDEO_TS/VTS_02_" + std::to_string(i) + ".VOB", part, parts));
  }
  const psFileSetParse s = readMPEGPSFileSet(set, size, {.vob = true, .parseSpeed = 0.5}, {});
  ASSERT_TRUE(s.found);
  EXPECT_TRUE(s.options.sampled);
  EXPECT_EQ(s.bytesRead, uint64_t(s.options.scannedBytes) + uint64_t(kPSProbeBytes));
  EXPECT_LE(s.bytesRead, uint64_t(2 * kPSMaxWindow + kPSProbeBytes));
}

}  // namespace
}  // namespace pomex::darodirar::analyser::mpegps
