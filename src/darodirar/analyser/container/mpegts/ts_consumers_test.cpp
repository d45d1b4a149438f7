/*
 * Checks the transport-stream consumers at three depths: functions called directly on small byte
 * arrays, whole scans of files written packet by packet, and full parses of ffmpeg output that is
 * then damaged. Scan tests write bytes to a temporary directory, open them as a mediaFile and
 * inspect either the scan state or the finished streams. Most finalize tests skip the scan and
 * hand finalizeTSScan a state with one record built by hand. The damage tests share files that are
 * encoded once for the suite.
 */
#include "darodirar/analyser/container/mpegts/ts_consumers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "darodirar/analyser/codec/lpcm_header.h"
#include "darodirar/analyser/container/mpegts/ts_canonical.h"
#include "darodirar/analyser/container/mpegts/ts_finalize.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "testing/ffmpeg_sources.h"
#include "testing/h264_builders.h"
#include "testing/mpegts_writer.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace pomex::darodirar::analyser::mpegts {
namespace {

namespace tk = pomex::testing;

TEST(TSInferBDAV, StreamFromFirstData) {
  struct Case {
    const char* name;
    uint16_t pid;
    std::vector<uint8_t> data;
    std::string kind, format;
    uint8_t type;
    bool ok;
  };
  // Expected results depend on the PID range first and the data second: the first row holds a
  // TrueHD sync and an AC-3 sync, and TrueHD must win; the last holds a DTS sync on a PID outside
  // 0x1100 to 0x12FF and must be refused.
  const std::vector<Case> cases = {
      {"truehd sync wins", 0x1100, {0x00, 0xF8, 0x72, 0x6F, 0xBB, 0x0B, 0x77}, "Audio", "AC-3", 0x83, true},
      {"dts core sync", 0x1101, {0x01, 0x7F, 0xFE, 0x80, 0x01}, "Audio", "DTS", 0x82, true},
      {"adts sync", 0x1102, {0xFF, 0xF1, 0x50}, "Audio", "AAC", 0x0F, true},
      {"nothing known", 0x1103, {}, "Audio", "Private", 0x06, true},
      {"pgs range", 0x1200, {}, "Text", "PGS", 0x90, true},
      {"outside the ranges", 0x1011, {0x7F, 0xFE, 0x80, 0x01}, "", "", 0, false},
  };
  for (const Case& c : cases) {
    bdavInference r = inferBDAVStream(c.pid, c.data);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_EQ(r.kind, c.kind) << c.name;
    EXPECT_EQ(r.format, c.format) << c.name;
    EXPECT_EQ(r.streamType, c.type) << c.name;
  }
}

TEST(TSPCMHeader, BluRayLPCMCodes) {
  // Assignment 3 (stereo) at 48 kHz, 16 bits; assignment 4 (3 channels) at 96 kHz, 24 bits.
  pcmM2TSHeader a = parsePCMM2TSHeader(std::vector<uint8_t>{0x00, 0x00, 0x31, 0x40});
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.channels, 2);
  EXPECT_EQ(a.sampleRate, 48000u);
  EXPECT_EQ(a.bitDepth, 16);
  // 0x44 splits into assignment 4 and rate code 4, and the top two bits of 0xC0 are depth code 3
  // for 24 bits.
  pcmM2TSHeader b = parsePCMM2TSHeader(std::vector<uint8_t>{0x00, 0x00, 0x44, 0xC0});
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.channels, 3);
  EXPECT_EQ(pcmVOBChannelLayout(b.channelAssignment), "L R C");
  EXPECT_EQ(pcmVOBChannelPositions(b.channelAssignment), "Front: L C R");
  // Each header breaks one rule: rate code 2, depth code 0, assignment 2, and three bytes instead
  // of four.
  for (std::vector<uint8_t> bad : {std::vector<uint8_t>{0, 0, 0x32, 0x40}, std::vector<uint8_t>{0, 0, 0x31, 0x00},
                                   std::vector<uint8_t>{0, 0, 0x21, 0x40}, std::vector<uint8_t>{0, 0, 0x31}}) {
    EXPECT_FALSE(parsePCMM2TSHeader(bad).ok);
  }
}

// An ADTS frame of len bytes: MPEG-4, LC, 48 kHz, two channels, no CRC.
std::vector<uint8_t> adtsFrame(size_t len) {
  std::vector<uint8_t> f(len, 0);
  f[0] = 0xFF;
  f[1] = 0xF1;
  f[2] = 0x40 | 3 << 2;
  // The 13-bit frame length is spread over three bytes: 2 bits here, 8 in the next and 3 in the
  // one after. For 30 bytes these are 0, 3 and 6, so f[4] is 0x03 and f[5] is 0xDF. The 0x80
  // beside them is channel configuration 2.
  f[3] = 0x80 | static_cast<uint8_t>(len >> 11 & 3);
  f[4] = static_cast<uint8_t>(len >> 3);
  f[5] = static_cast<uint8_t>((len & 7) << 5 | 0x1F);
  f[6] = 0xFC;
  return f;
}

TEST(TSAudioConsumers, ADTSFrameSplitOverPacketsCountsOnce) {
  tsStream s;
  s.kind = "Audio";
  s.format = "AAC";
  s.streamType = 0x0F;
  std::vector<uint8_t> data = adtsFrame(40);
  std::vector<uint8_t> second = adtsFrame(30);
  data.insert(data.end(), second.begin(), second.end());
  frameSink sink;
  // The cut at 25 falls inside the first frame of 40 bytes, so nothing may count until the rest
  // arrives.
  consumeAudio(sink, s, std::span(data).first(25));
  EXPECT_EQ(s.audioFrames, 0u);
  consumeAudio(sink, s, std::span(data).subspan(25));
  // The second frame ends exactly at byte 70 with no sync behind it, and still counts; the carry
  // is then empty.
  EXPECT_EQ(s.audioFrames, 2u);
  EXPECT_EQ(s.audioProfile, "LC");
  EXPECT_EQ(s.audioObject, 2);
  EXPECT_EQ(s.audioMPEGVersion, 4);
  EXPECT_EQ(s.audioRate, 48000);
  EXPECT_EQ(s.audioChannels, 2u);
  ASSERT_NE(sink.audioStream(s.pid), nullptr);
  EXPECT_TRUE(sink.audioStream(s.pid)->aac.adtsCarry.empty());
}

TEST(TSAudioConsumers, ADTSHeaderWithoutFollowingSyncIsSkipped) {
  tsStream s;
  s.kind = "Audio";
  s.format = "AAC";
  s.streamType = 0x0F;
  std::vector<uint8_t> data = adtsFrame(40);
  data.insert(data.end(), {0x12, 0x34, 0x56});  // no sync after the frame
  frameSink sink;
  consumeAudio(sink, s, data);
  // The header is valid and the frame complete, but the three bytes after it are no sync, so
  // unlike a frame that ends the data it is not counted.
  EXPECT_EQ(s.audioFrames, 0u);
}

TEST(TSCanonical, DurationFactsKeepMillisecondsAndDecimals) {
  mpegTSStructuredFacts facts;
  facts.Set("Duration", "12.345678");
  facts.Set("Delay", "1.000000000");
  facts.Set("Delay", "2.000000000");  // replaced in place
  ASSERT_EQ(facts.facts.values.size(), 2u);
  // Duration is entered in seconds and kept in milliseconds, while the projection keeps the text
  // as given; Delay stays in seconds.
  EXPECT_EQ(facts.facts.values[0].canonical, "12345.678");
  EXPECT_EQ(facts.facts.values[0].projection, "12.345678");
  EXPECT_EQ(facts.facts.values[1].canonical, "2.000000000");
  // The label text is rounded to 346 ms; the structured fact must win over it in the canonical
  // value.
  Stream s = buildCanonicalMPEGTSStream("Video", nullptr, {{"Duration", "12 s 346 ms"}}, &facts, nullptr, false);
  EXPECT_EQ(canonicalSeedValue(s, "Duration").value_or(""), "12345.678");
  bool six = false;
  for (const fieldEntry& e : s.canonicalSeed) six = six || (entryKey(e) == "Duration" && e.StructuredDecimals == 6);
  EXPECT_TRUE(six);
  facts.Delete("Duration");
  EXPECT_EQ(facts.facts.values.size(), 1u);
}

TEST(TSCanonical, IdentityFactsOfRecords) {
  tsStream dts;
  dts.kind = "Audio";
  dts.format = "DTS";
  dts.streamType = 0x82;
  dts.dtsHD = true;
  // The last argument marks BDAV. There a DTS record with dtsHD set is given as 134, while a plain
  // transport stream keeps the declared 0x82, which is 130.
  Stream bd = buildCanonicalMPEGTSStream("Audio", &dts, {}, nullptr, nullptr, true);
  EXPECT_EQ(canonicalSeedValue(bd, "CodecID").value_or(""), "134");
  Stream ts = buildCanonicalMPEGTSStream("Audio", &dts, {}, nullptr, nullptr, false);
  EXPECT_EQ(canonicalSeedValue(ts, "CodecID").value_or(""), "130");
  tsStream latm;
  latm.kind = "Audio";
  latm.format = "AAC";
  latm.streamType = 0x11;
  EXPECT_EQ(canonicalSeedValue(buildCanonicalMPEGTSStream("Audio", &latm, {}, nullptr, nullptr, false), "CodecID")
                .value_or(""),
            "17-2");
  tsStream thd;
  thd.kind = "Audio";
  thd.format = "AC-3";
  thd.streamType = 0x83;
  // The record says AC-3, but stream type 0x83 on BDAV is reported as MLP FBA, with 8 channels
  // although the test sets none.
  Stream mlp = buildCanonicalMPEGTSStream("Audio", &thd, {}, nullptr, nullptr, true);
  EXPECT_EQ(canonicalSeedValue(mlp, "Format").value_or(""), "MLP FBA");
  EXPECT_EQ(canonicalSeedValue(mlp, "Channels").value_or(""), "8");
}

class TSDamage : public ::testing::Test {
 protected:
  // Encoding runs once for the suite, since the tests need the same clean files. ok_ records
  // whether both encodes succeeded; tests assert it before reading, and check for the tool first.
  static void SetUpTestSuite() {
    dir_ = new tk::TempDir();
    auto r = tk::RunTool({"ffmpeg",
                          "-v",
                          "error",
                          "-y",
                          "-f",
                          "lavfi",
                          "-i",
                          "testsrc=size=128x96:rate=25",
                          "-f",
                          "lavfi",
                          "-i",
                          "sine=sample_rate=48000",
                          "-t",
                          "2",
                          "-c:v",
                          "libx264",
                          "-c:a",
                          "ac3",
                          "-f",
                          "mpegts",
                          Path("clean.ts")});
    ok_ = r && r->exit_code == 0;
    // MPEG-1 Layer II at 44.1 kHz beside MPEG-2 video, the broadcast pair.
    auto l2 = tk::RunTool(tk::FFmpegTestSourceArgv(
        "128x96", "2", {"-c:v", "mpeg2video", "-c:a", "mp2", "-ar", "44100", "-f", "mpegts"}, Path("clean_mp2.ts")));
    ok_ = ok_ && l2 && l2->exit_code == 0;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Path(std::string_view name) { return dir_->Join(name).string(); }
  static std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The stream closes when the function returns, so the caller can open the file at once. Writing
  // the same name again replaces the old bytes.
  static std::string Write(std::string_view name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }
  static tsParseResult Parse(const std::string& path, double speed = 0.5) {
    auto f = mediaFile::Open(path, Context::Background());
    if (!f) return {};
    return ParseMPEGTS(*f, *f->Size(), speed);
  }
  static inline tk::TempDir* dir_ = nullptr;
  static inline bool ok_ = false;
};

// Milliseconds, as the canonical Duration is, so a tolerance of 1.0 on it is one millisecond; 0
// when there is no video stream or no duration.
double videoDuration(const tsParseResult& r) {
  for (const Stream& s : r.streams)
    if (s.Kind == "Video") return std::stod(canonicalSeedValue(s, "Duration").value_or("0"));
  return 0;
}

TEST_F(TSDamage, LostSyncByteIsPassedOver) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  ASSERT_TRUE(ok_);
  std::vector<uint8_t> bytes = Read(Path("clean.ts"));
  const tsParseResult clean = Parse(Path("clean.ts"));
  ASSERT_TRUE(clean.ok);
  EXPECT_EQ(clean.resyncs, 0);
  // One byte lost in the first third of the file.
  bytes.erase(bytes.begin() + static_cast<ptrdiff_t>(188 * 40 + 17));
  const tsParseResult cut = Parse(Write("cut.ts", bytes));
  ASSERT_TRUE(cut.ok);
  EXPECT_EQ(cut.resyncs, 1);
  // Each packet after the cut begins one byte early, so the scan leaves the 188-byte grid once and
  // passes over 188 - 1 = 187 bytes before it is aligned again.
  EXPECT_EQ(cut.resyncSkippedBytes, 187);
  ASSERT_EQ(cut.streams.size(), clean.streams.size());
  EXPECT_NEAR(videoDuration(cut), videoDuration(clean), 1.0);
}

// The offsets of the packets that carry a PCR.
std::vector<size_t> pcrPackets(const std::vector<uint8_t>& b) {
  std::vector<size_t> out;
  // A PCR needs the adaptation-field bit, a field longer than 6 bytes for the flags and six PCR
  // bytes, and the PCR flag. The walk assumes an undamaged 188-byte grid from byte 0.
  for (size_t i = 0; i + 188 <= b.size(); i += 188)
    if (b[i] == 0x47 && (b[i + 3] & 0x20) && b[i + 4] > 6 && (b[i + 5] & 0x10)) out.push_back(i);
  return out;
}

TEST_F(TSDamage, SeededMutationsGiveAResult) {
  POMEX_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  ASSERT_TRUE(ok_);
  // tools/fuzz-mpegts.sh sets a long run; make test runs a short one.
  const char* env = std::getenv("POMEX_TS_FUZZ_ROUNDS");
  const int rounds = env != nullptr ? std::atoi(env) : 24;
  // A fixed seed repeats the same damage on each run with the same standard library. Both files
  // and all rounds draw from one generator, so another round count changes what the second file
  // gets.
  std::mt19937 rng(20261216);
  for (const char* seed : {"clean.ts", "clean_mp2.ts"}) {
    const std::vector<uint8_t> clean = Read(Path(seed));
    const std::vector<size_t> pcrs = pcrPackets(clean);
    ASSERT_FALSE(pcrs.empty()) << seed;
    const double duration = Parse(Path(seed)).info.DurationSeconds;
    for (int run = 0; run < rounds; ++run) {
      std::vector<uint8_t> bytes = clean;
      // A random index from 0 to n - 1; n must not be 0, or n - 1 wraps around.
      auto at = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
      // Overwritten bytes, and cuts and insertions that move the packet grid anywhere.
      const int kind = run % 4;
      // Between 1 and 16 edits. As 16 is a multiple of 4, kind 3 always gets 4, 8, 12 or 16 of
      // them.
      const int edits = 1 + run % 16;
      for (int i = 0; i < edits; ++i) {
        if (kind == 0) {
          for (int k = 0; k < 8; ++k) bytes[at(bytes.size())] = static_cast<uint8_t>(rng());
        } else if (kind == 1) {
          const size_t from = at(bytes.size());
          bytes.erase(bytes.begin() + static_cast<ptrdiff_t>(from),
                      bytes.begin() + static_cast<ptrdiff_t>(std::min(bytes.size(), from + 1 + at(400))));
        } else if (kind == 2) {
          std::vector<uint8_t> junk(1 + at(600));
          // At least a quarter of the junk is 0x47 on average, so the scan meets false sync bytes.
          for (uint8_t& c : junk) c = at(4) == 0 ? 0x47 : static_cast<uint8_t>(rng());
          bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at(bytes.size())), junk.begin(), junk.end());
        } else {
          // PCRs changed in place, and PCR packets moved to another PID.
          const size_t p = pcrs[at(pcrs.size())];
          // Bytes 6 to 11 hold the PCR. The offsets in pcrs stay right because this kind neither
          // inserts nor removes bytes.
          for (size_t k = 6; k < 12; ++k) bytes[p + k] = static_cast<uint8_t>(rng());
          if (at(2) == 0) bytes[p + 2] = static_cast<uint8_t>(rng());
        }
      }
      // A remainder of 5 implies kind 1, so only runs that already cut bytes are also truncated,
      // and the duration check for kind 3 is unaffected. The result may be empty.
      if (run % 8 == 5) bytes.resize(at(bytes.size()));
      const std::string path = Write("m.ts", bytes);
      const tsParseResult r = Parse(path, run % 2 == 0 ? 0.5 : 1.0);
      EXPECT_TRUE(r.ok) << seed << " " << run;
      if (kind == 3) {
        // A lone damaged PCR is not timing: the duration stays the clean file's, within a PCR
        // interval for each PCR damaged.
        EXPECT_NEAR(r.info.DurationSeconds, duration, 0.1 * edits) << seed << " " << run;
      }
      // The same bytes read as 192-byte packets exercise the BDAV inference.
      auto f = mediaFile::Open(path, Context::Background());
      ASSERT_TRUE(f.has_value());
      EXPECT_TRUE(ParseBDAV(*f, *f->Size(), 0.5).ok) << seed << " " << run;
    }
  }
}

TEST(TSLimits, PMTWithoutLengthIsDropped) {
  tk::TsWriter w;
  w.Section(tk::kPatPid, tk::PatSection(1, {{1, 0x1000}}));
  // A PMT start whose section_length is 0, then continuation packets that would grow it.
  tk::TsPacket start{.pid = 0x1000, .payload_unit_start = true, .payload = tk::Bytes{0x00, 0x02, 0xB0, 0x00}};
  w.Packet(start);
  // These 40 packets offer 7360 bytes, well past the 1024 a PMT assembly may hold.
  for (int i = 0; i < 40; ++i) w.Packet({.pid = 0x1000, .payload = tk::Bytes(184, 0x55)});
  tk::TempDir dir;
  const std::string path = dir.Join("pmt.ts").string();
  // The temporary stream closes at the end of the statement, before the file is opened for the
  // scan.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(w.bytes().data()), static_cast<std::streamsize>(w.bytes().size()));
  auto f = mediaFile::Open(path, Context::Background());
  ASSERT_TRUE(f.has_value());
  tsScanState st;
  ASSERT_TRUE(scanMPEGTS(*f, *f->Size(), kTSPacketSize, 1.0, st));
  EXPECT_LE(st.psiAssemblies[0x1000].buf.size(), 1024u);
}

// The rescan reads every listed PID's PES for its parameter sets alone: no slice is needed, and
// the record takes the fields, the SPS, the size with the stored height, and the frame rate.
TEST(TSRescan, H264FieldsComeFromTheParameterSets) {
  namespace vt = tk::videotest;
  vt::SPSParams hd;  // 1920x1088 coded, 8 lines cropped, 23.976 fps
  hd.crop = true;
  // Cropping counts in units of two lines here, so 4 takes 8 off the coded 1088 and leaves 1080.
  hd.crop_bottom = 4;
  hd.vui = true;
  hd.timing = true;
  vt::SPSParams cabacBaseline;
  // Profile 66 is Baseline, which does not allow CABAC, so together with a CABAC PPS this SPS must
  // not be taken.
  cabacBaseline.profile_idc = 66;
  const tk::Bytes slice = vt::SliceNAL(5, 0, 7);
  const tk::Bytes sets = vt::AnnexB({vt::SPSNAL(hd), vt::PPSNAL(true)});
  struct row {
    const char* name;
    bool m2ts;
    std::vector<tk::Bytes> pes;  // the payloads of the listed PID, in file order
    bool taken;
  };
  // The first row depends on the probe that runs after the last packet, as no later PES start
  // follows; the second shows that a PES without parameter sets does not end the search. The last
  // two must leave the record untouched.
  const row rows[] = {
      {"parameter sets in the last PES", false, {sets}, true},
      {"a slice-only PES first", false, {vt::AnnexB({slice}), sets, vt::AnnexB({slice})}, true},
      {"BDAV packets", true, {vt::AnnexB({slice}), sets}, true},
      {"no parameter sets", false, {vt::AnnexB({slice}), vt::AnnexB({slice})}, false},
      {"Baseline with CABAC", false, {vt::AnnexB({vt::SPSNAL(cabacBaseline), vt::PPSNAL(true)})}, false},
  };
  tk::TempDir dir;
  for (const row& r : rows) {
    tk::TsWriter w({.m2ts = r.m2ts});
    w.Section(tk::kPatPid, tk::PatSection(1, {{1, 0x1000}}));
    w.Section(0x1000, tk::PmtSection(1, 0x100, {{0x1B, 0x100, {}}, {0x1B, 0x101, {}}}));
    for (const tk::Bytes& payload : r.pes) {
      w.Pes(0x100, {.pts = 90000, .payload = payload});
      w.Pes(0x101, {.pts = 90000, .payload = sets});  // not listed, so never read
    }
    const std::string path = dir.Join(std::string(r.name) + ".ts").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(w.bytes().data()), static_cast<std::streamsize>(w.bytes().size()));
    auto f = mediaFile::Open(path, Context::Background());
    ASSERT_TRUE(f.has_value());
    videoStreamFacts listed;
    rescanTSForH264(*f, {{0x100, &listed}}, *f->Size(), r.m2ts ? kBDAVPacketSize : kTSPacketSize, 1 << 20);
    EXPECT_EQ(listed.hasVideoFields, r.taken) << r.name;
    EXPECT_EQ(listed.hasH264SPS, r.taken) << r.name;
    if (!r.taken) {
      EXPECT_EQ(listed.width, 0u) << r.name;
      continue;
    }
    EXPECT_EQ(listed.width, 1920u) << r.name;
    EXPECT_EQ(listed.height, 1080u) << r.name;
    EXPECT_EQ(listed.storedHeight, 1088u) << r.name;
    EXPECT_NEAR(listed.videoFrameRate, 23.976, 0.001) << r.name;
    bool profile = false;
    for (const Field& field : listed.videoFields) profile = profile || field.Name == "Format profile";
    EXPECT_TRUE(profile) << r.name;
  }
}

// A file of one program whose PMT lists `count` AVC streams from PID 0x100, scanned.
void scanPMTOfStreams(uint16_t count, tsScanState& st) {
  tk::TsWriter w;
  w.Section(tk::kPatPid, tk::PatSection(1, {{1, 0x1000}}));
  std::vector<tk::TsStreamEntry> entries;
  for (uint16_t i = 0; i < count; ++i) entries.push_back({0x1B, static_cast<uint16_t>(0x100 + i), {}});
  w.Section(0x1000, tk::PmtSection(1, 0x100, entries));
  tk::TempDir dir;
  const std::string path = dir.Join("many.ts").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(w.bytes().data()), static_cast<std::streamsize>(w.bytes().size()));
  auto f = mediaFile::Open(path, Context::Background());
  ASSERT_TRUE(f.has_value());
  ASSERT_TRUE(scanMPEGTS(*f, *f->Size(), kTSPacketSize, 1.0, st));
}

TEST(TSLimits, PMTNearTheSectionLimitIsRead) {
  // 190 entries make a 966-byte section: within the 1024 a PMT may take, though its six packets
  // with the last one's padding bring 1103 bytes.
  tsScanState st;
  // Each entry takes 5 bytes and the rest of the section 16: 190 * 5 + 16 = 966.
  ASSERT_NO_FATAL_FAILURE(scanPMTOfStreams(190, st));
  EXPECT_EQ(st.streams.size(), 190u);
}

TEST(TSLimits, RecordsPastTheBudgetAreNotProbed) {
  tsScanState st;
  ASSERT_NO_FATAL_FAILURE(scanPMTOfStreams(180, st));
  EXPECT_EQ(st.streams.size(), 180u);
  // Every listed stream gets a record, but only 160 are probed; the last, PID 0x1B3, is past that.
  EXPECT_TRUE(st.streams.at(0x100).probed);
  EXPECT_FALSE(st.streams.at(0x100 + 179).probed);
  EXPECT_EQ(st.probedRecords, 160);
}

}  // namespace
}  // namespace pomex::darodirar::analyser::mpegts

namespace pomex::darodirar::analyser::mpegts {
namespace {

// A scan state holding one record whose PTS run from first to last.
tsScanState oneRecord(tsStream s, bool bdav, uint64_t first, uint64_t last) {
  tsScanState st;
  st.isBDAV = bdav;
  st.packetSize = bdav ? kBDAVPacketSize : kTSPacketSize;
  s.pts.add(first);
  s.pts.add(last);
  // The state keeps the video PTS and PIDs apart from the record, so both must be filled to agree.
  if (s.kind == "Video") {
    st.videoPTS = s.pts;
    st.videoPIDs.insert(s.pid);
  }
  st.streamOrder.push_back(s.pid);
  // The PID is copied first, because s is moved from in the same call that needs the key.
  const uint16_t pid = s.pid;
  st.streams.emplace(pid, std::move(s));
  return st;
}

// Reads the canonical value, while label below reads the displayed field. An absent stream and an
// absent value both give an empty string.
std::string fact(const tsParseResult& r, std::string_view key) {
  return r.streams.empty() ? "" : canonicalSeedValue(r.streams[0], key).value_or("");
}
std::string label(const tsParseResult& r, std::string_view name) {
  for (const Field& f : r.streams.at(0).Fields)
    if (f.Name == name) return f.Value;
  return {};
}

tsStream avcRecord(double rate) {
  tsStream avc;
  avc.pid = 0x1011;
  avc.kind = "Video";
  avc.format = "AVC";
  avc.streamType = 0x1B;
  avc.videoFrameRate = rate;
  avc.width = 1920;
  avc.height = 1080;
  avc.h264GOPM = 3;
  avc.h264GOPN = 24;
  return avc;
}

TEST(TSFinalize, VideoDurationsAndFrameCounts) {
  // BDAV, 60 s of PTS: 1,440 whole frames of 1001/24000 s.
  tsParseResult bd = finalizeTSScan(oneRecord(avcRecord(24000.0 / 1001.0), true, 90000, 90000 + 60 * 90000), 1 << 20);
  // 60 s of PTS plus one frame is about 1439.6 frames; taken as 1440 whole frames it gives 1440 *
  // 1001 / 24000 = 60.06 s.
  EXPECT_EQ(fact(bd, "Duration"), "60060");
  EXPECT_EQ(fact(bd, "FrameCount"), "1440");
  EXPECT_EQ(fact(bd, "Format_Settings_GOP"), "");  // shorter than 120 s
  // 1080 lines are not a multiple of 16, so the coded picture is stored as 68 rows of 16, 1088
  // lines.
  EXPECT_EQ(fact(bd, "Stored_Height"), "1088");
  EXPECT_EQ(fact(bd, "BitRate_Maximum"), "39959808");  // no SPS, no TrueHD or DTS in the file
  EXPECT_EQ(label(bd, "Frame rate"), "23.976 (24000/1001) FPS");

  // A 188-byte stream at 25 fps over 10 s: one frame is added.
  tsParseResult ts = finalizeTSScan(oneRecord(avcRecord(25), false, 90000, 90000 + 10 * 90000), 1 << 20);
  EXPECT_EQ(fact(ts, "Duration"), "10040");
  EXPECT_EQ(fact(ts, "FrameRate"), "25.000");
  EXPECT_EQ(fact(ts, "FrameCount"), "251");
  EXPECT_EQ(fact(ts, "Format_Settings_GOP"), "M=3, N=24");  // whole-file scan
  EXPECT_EQ(label(ts, "Frame rate"), "25.000 FPS");
  // The delay is the first PTS, 90000 ticks of the 90 kHz clock.
  EXPECT_EQ(fact(ts, "Delay"), "1.000000000");
}

TEST(TSFinalize, AC3DurationAddsOneFrame) {
  tsStream ac3;
  ac3.pid = 0x101;
  ac3.kind = "Audio";
  ac3.format = "AC-3";
  ac3.streamType = 0x81;
  ac3.hasAC3 = true;
  ac3.ac3.sampleRate = 48000;
  ac3.ac3.spf = 1536;
  ac3.audioRate = 48000;
  ac3.audioChannels = 6;
  ac3.audioSpf = 1536;
  ac3.audioBitRateKbps = 448;
  tsParseResult r = finalizeTSScan(oneRecord(std::move(ac3), false, 90000, 90000 + 10 * 90000), 1 << 20);
  // 10 s between the PTS plus one frame of 1536 samples at 48 kHz, which is 32 ms.
  EXPECT_EQ(fact(r, "Duration"), "10032");
  EXPECT_EQ(fact(r, "Channels"), "6");
  EXPECT_EQ(label(r, "Channel layout"), "L R C LFE Ls Rs");
  EXPECT_EQ(fact(r, "Format_Commercial_IfAny"), "Dolby Digital");
  EXPECT_EQ(label(r, "Codec ID"), "129");
}

// Slices per picture of AVC, counted per PES of a stream the test kit writes: the count most PES
// had, a tie going to the larger; one slice a picture is not reported.
TEST(TSSliceCount, MostFrequentCountPerPESTiesToTheLarger) {
  namespace vt = tk::videotest;
  const tk::Bytes sets = vt::AnnexB({vt::SPSNAL(vt::SPSParams{}), vt::PPSNAL(true)});
  // One picture of n slices of 100 macroblocks each.
  auto picture = [](int n) {
    tk::Bytes out;
    for (int i = 0; i < n; ++i) {
      // Each slice starts 100 macroblocks after the last, so only the first has macroblock 0 and
      // the PES stays one picture.
      const tk::Bytes slice = vt::AnnexB({vt::SliceNAL(5, static_cast<uint64_t>(i) * 100, 7)});
      out.insert(out.end(), slice.begin(), slice.end());
    }
    return out;
  };
  // Take overtaken late, 4, 8, 8, 4, 4: 8 leads from the second PES by winning the tie, the fourth
  // only draws level, and the fifth puts 4 ahead with 3 against 2.
  struct row {
    const char* name;
    std::vector<int> perPES;
    int64_t want;
    const char* reported;
  } rows[] = {
      {"tie, the larger wins", {4, 4, 8, 8}, 8, "8"},
      {"the most frequent", {4, 4, 8}, 4, "4"},
      {"tie, the larger came first", {8, 8, 4, 4}, 8, "8"},
      {"overtaken late", {4, 8, 8, 4, 4}, 4, "4"},
      {"one slice a picture", {1, 1, 2}, 1, ""},
  };
  tk::TempDir dir;
  for (const row& r : rows) {
    tk::TsWriter w;
    w.Section(tk::kPatPid, tk::PatSection(1, {{1, 0x1000}}));
    w.Section(0x1000, tk::PmtSection(1, 0x100, {{0x1B, 0x100, {}}}));
    uint64_t pts = 90000;
    for (size_t i = 0; i < r.perPES.size(); ++i, pts += 3750) {
      tk::Bytes payload = i == 0 ? sets : tk::Bytes{};
      const tk::Bytes pic = picture(r.perPES[i]);
      payload.insert(payload.end(), pic.begin(), pic.end());
      w.Pes(0x100, {.pts = pts, .payload = payload}, pts * tk::kPcrTicksPerPtsTick, i == 0);
    }
    const std::string path =
        dir.WriteFile(std::string(r.name) + ".ts",
                      std::string_view(reinterpret_cast<const char*>(w.bytes().data()), w.bytes().size()))
            .string();
    auto f = mediaFile::Open(path, Context::Background());
    ASSERT_TRUE(f.has_value());
    tsScanState st;
    ASSERT_TRUE(scanMPEGTS(*f, *f->Size(), kTSPacketSize, 1.0, st)) << r.name;
    ASSERT_TRUE(st.streams.contains(0x100)) << r.name;
    const tsStream& avc = st.streams.at(0x100);
    EXPECT_EQ(avc.h264SliceCount, r.want) << r.name;
    int64_t counted = 0;
    for (const auto& [slices, pes] : avc.h264SliceCounts) counted += pes;
    // The sum shows that the last PES, which no later start closes, is counted as well.
    EXPECT_EQ(counted, static_cast<int64_t>(r.perPES.size())) << r.name << ": every PES is counted once";
    // finalizeTSScan leaves out a count of 1, which is why the last row expects an empty value.
    EXPECT_EQ(fact(finalizeTSScan(st, *f->Size()), "Format_Settings_SliceCount"), r.reported) << r.name;
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser::mpegts
