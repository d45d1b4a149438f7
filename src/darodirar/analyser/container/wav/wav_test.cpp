// The WAV reader on ffmpeg's and sox's files (PCM, float, A-law, WAVE_FORMAT_EXTENSIBLE) against
// ffprobe, and on built files: INFO after the data, padded texts, missing or empty data chunks,
// odd sizes, a lying or oversized LIST.
#include "darodirar/analyser/container/wav/wav.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "darodirar/analyser/container/file_format_support_test.h"
#include "testing/riff_writer.h"

namespace pomex::darodirar::analyser {
namespace {

using namespace fileformattest;
using testing::RiffWriter;

// Two ffmpeg files are made once for the whole suite and shared by the tests, which add files of
// their own to the same folder. Tests must therefore leave pcm.wav and extensible.wav as they are.
class WavFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fixtureDir();
    runFfmpeg({"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=1.5", "-ac", "2", "-c:a", "pcm_s16le",
               (*dir_)("pcm.wav")});
    // Six channels of 24 bits make ffmpeg write the extensible header.
    runFfmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=1", "-ac", "6", "-c:a", "pcm_s24le",
               (*dir_)("extensible.wav")});
  }
  static void TearDownTestSuite() { delete dir_; }

  static std::string Write(std::string_view name, const testing::Bytes& bytes) {
    const std::string path = (*dir_)(name);
    putFile(path, bytes);
    return path;
  }
  // Passes the file's real size, which parseWAV needs to bound a LIST and to work out the
  // overhead.
  static wavResult Parse(const std::string& path) {
    auto file = mediaFile::Open(path, Context::Background());
    EXPECT_TRUE(file);
    return parseWAV(*file, *file->Size());
  }
  static fixtureDir* dir_;
};

fixtureDir* WavFiles::dir_ = nullptr;

// The 16 bytes of a plain fmt body with rates that agree: 2 channels of 16 bits give blocks of 4,
// and 44100 Hz then gives 176400 bytes per second. A size below 16 cuts the body, a larger one
// pads it with zeros.
testing::Bytes fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t size = 16) {
  RiffWriter w;
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  w.U16LE(tag).U16LE(channels).U32LE(rate).U32LE(rate * align).U16LE(align).U16LE(bits);
  testing::Bytes b = w.bytes();
  b.resize(size);
  return b;
}

// A whole LIST chunk with one ISFT text. For "Tool" it takes 24 bytes: 8 of header, 4 of type, 8
// of inner header and 4 of text.
RiffWriter infoList(std::string_view software) {
  RiffWriter info;
  info.Chunk("ISFT", software);
  RiffWriter list;
  return list.List("INFO", info);
}

TEST_F(WavFiles, PCMAgreesWithFfprobe) {
  const std::string path = (*dir_)("pcm.wav");
  const json probe = probeFile(path);
  const json& a = probe["streams"][0];
  const auto tracks = jsonTracks(path);
  ASSERT_EQ(tracks.size(), 2u);
  const trackMap& g = tracks[0];
  const trackMap& audio = tracks[1];
  EXPECT_EQ(member(g, "Format"), "Wave");
  EXPECT_EQ(member(audio, "Format"), "PCM");
  EXPECT_EQ(member(audio, "CodecID"), "1");
  EXPECT_EQ(member(audio, "SamplingRate"), a["sample_rate"].get<std::string>());
  EXPECT_EQ(member(audio, "Channels"), std::to_string(a["channels"].get<int>()));
  EXPECT_EQ(member(audio, "BitRate"), a["bit_rate"].get<std::string>());
  EXPECT_EQ(member(audio, "BitRate_Mode"), "CBR");
  EXPECT_EQ(member(audio, "BitDepth"), "16");
  EXPECT_EQ(member(audio, "Duration"), "1.500");
  EXPECT_EQ(member(audio, "SamplingCount"), "66150");
  EXPECT_EQ(member(audio, "Format_Settings_Endianness"), "Little");
  EXPECT_EQ(member(audio, "Format_Settings_Sign"), "Signed");
  // ffmpeg names itself in an INFO list before the data.
  EXPECT_EQ(member(g, "Encoded_Application"), probe["format"]["tags"]["encoder"].get<std::string>());
  const int64_t size = std::stoll(probe["format"]["size"].get<std::string>());
  // Two channels of 16 bits make 4 bytes per sample, so the samples take 264600 bytes and the rest
  // of the file is overhead.
  EXPECT_EQ(member(g, "StreamSize"), std::to_string(size - 66150 * 4));
  EXPECT_EQ(member(audio, "StreamSize"), std::to_string(66150 * 4));
  const std::string text = textReport(path);
  EXPECT_NE(text.find("PcmWaveformat"), std::string::npos) << text;
  EXPECT_NE(text.find("Overall bit rate mode                    : Constant"), std::string::npos) << text;
}

// WAVE_FORMAT_EXTENSIBLE: the format from the sub-format GUID, the layout from the channel mask
// (ffmpeg's 5.1 is FL FR FC LFE BL BR).
TEST_F(WavFiles, ExtensibleTakesItsSubFormat) {
  const std::string path = (*dir_)("extensible.wav");
  const json probe = probeFile(path);
  const json& a = probe["streams"][0];
  const auto tracks = jsonTracks(path);
  ASSERT_EQ(tracks.size(), 2u);
  const trackMap& audio = tracks[1];
  EXPECT_EQ(a["codec_name"].get<std::string>(), "pcm_s24le");
  EXPECT_EQ(member(audio, "Format"), "PCM");
  // The extensible tag itself is not shown: the whole GUID is the CodecID, and its leading 1 is
  // the PCM sub-format.
  EXPECT_EQ(member(audio, "CodecID"), "00000001-0000-0010-8000-00AA00389B71");
  EXPECT_EQ(member(audio, "Channels"), "6");
  EXPECT_EQ(a["channel_layout"].get<std::string>(), "5.1");
  EXPECT_EQ(member(audio, "ChannelLayout"), "L R C LFE Lb Rb");
  EXPECT_EQ(member(audio, "ChannelPositions"), "Front: L C R, Back: L R, LFE");
  EXPECT_EQ(member(audio, "BitDepth"), std::to_string(a["bits_per_sample"].get<int>()));
  EXPECT_EQ(member(audio, "BitRate"), a["bit_rate"].get<std::string>());
  EXPECT_EQ(member(audio, "Duration"), "1.000");
  EXPECT_EQ(member(audio, "Format_Settings_Endianness"), "Little");
  EXPECT_EQ(member(audio, "Format_Settings_Sign"), "Signed");
  EXPECT_GT(analyseDamagedCopies(path, (*dir_)("damaged-extensible.wav"), 20261216, 24, 80), 0);
}

TEST_F(WavFiles, SoxFilesAgreeWithFfprobe) {
  POMEX_REQUIRE_ENCODER_TOOLS("sox");
  struct soxCase {
    std::string name;
    std::vector<std::string> format;
    std::string want;  // Format: PCM for tag 1, else Unknown with the tag as CodecID
    std::string codecID;
    std::string bitDepth;
  };
  // The float file carries plain tag 3, which parseWAV does not name, so it is Unknown although
  // its samples are float. The six-channel file has the extensible header and is named from its
  // sub-format.
  const std::vector<soxCase> cases = {
      {"sox8.wav", {"-r", "8000", "-c", "1", "-b", "8"}, "PCM", "1", "8"},
      {"sox16.wav", {"-r", "44100", "-c", "2", "-b", "16"}, "PCM", "1", "16"},
      {"soxfloat.wav", {"-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32"}, "Unknown", "3", "32"},
      {"soxalaw.wav", {"-r", "8000", "-c", "1", "-e", "a-law"}, "Unknown", "6", "8"},
      {"sox24x6.wav", {"-r", "48000", "-c", "6", "-b", "24"}, "PCM", "00000001-0000-0010-8000-00AA00389B71", "24"},
  };
  for (const soxCase& c : cases) {
    const std::string path = (*dir_)(c.name);
    soxSine(c.format, path, "1.25", "300");
    const json probe = probeFile(path);
    const json& a = probe["streams"][0];
    const auto tracks = jsonTracks(path);
    ASSERT_EQ(tracks.size(), 2u) << c.name;
    const trackMap& audio = tracks[1];
    EXPECT_EQ(member(audio, "Format"), c.want) << c.name;
    EXPECT_EQ(member(audio, "CodecID"), c.codecID) << c.name;
    EXPECT_EQ(member(audio, "SamplingRate"), a["sample_rate"].get<std::string>()) << c.name;
    EXPECT_EQ(member(audio, "Channels"), std::to_string(a["channels"].get<int>())) << c.name;
    EXPECT_EQ(member(audio, "BitRate"), a["bit_rate"].get<std::string>()) << c.name;
    EXPECT_EQ(member(audio, "BitDepth"), c.bitDepth) << c.name;
    EXPECT_EQ(member(audio, "Duration"), "1.250") << c.name;
    EXPECT_EQ(member(audio, "Duration"), Sprintf("%.3f", std::stod(a["duration"].get<std::string>()))) << c.name;
  }
}

TEST_F(WavFiles, BuiltFiles) {
  const testing::Bytes data(400, 0x11);
  // The overhead sums below add up the file's bytes outside the samples: 12 for the RIFF header,
  // 24 for a plain fmt chunk (8 + 16), 24 for the "Tool" list and 8 for the data header.
  struct wavCase {
    std::string name;
    RiffWriter chunks;
    std::string software;  // "<fail>" for a file that is not read
    std::string mode;
    int64_t overhead;
  };
  std::vector<wavCase> cases;
  {
    RiffWriter w;
    w.Chunk("fmt ", fmtBody(1, 2, 44100, 16)).Append(infoList("Tool").bytes()).Chunk("data", data);
    cases.push_back({"info-first", w, "Tool", "Constant", 12 + 24 + 24 + 8});
  }
  {
    RiffWriter w;
    w.Chunk("fmt ", fmtBody(1, 2, 44100, 16)).Chunk("data", data).Append(infoList("Tool").bytes());
    // The walk stops at the data chunk, so the text is not found, yet the list still counts as
    // overhead because that comes from the file size.
    cases.push_back({"info-after-data", w, "", "Constant", 12 + 24 + 8 + 24});
  }
  {
    RiffWriter w;
    // The length is given so that the NULs stay in the string; 14 characters and 3 NULs make 17,
    // and a pad byte makes the 18 in the sum.
    const std::string padded("  Padded tool \0\0\0", 17);
    w.Append(infoList(padded).bytes()).Chunk("fmt ", fmtBody(1, 1, 8000, 8)).Chunk("data", data);
    cases.push_back({"padded-text", w, "Padded tool", "Constant", 12 + 8 + 4 + 8 + 18 + 24 + 8});
  }
  {
    RiffWriter w;
    w.Chunk("fmt ", fmtBody(1, 2, 44100, 16));
    // Without data there is no duration to derive, so the mode stays Variable, and the overhead
    // stays 0 rather than the whole file.
    cases.push_back({"no-data", w, "", "Variable", 0});
  }
  {
    RiffWriter w;
    w.Chunk("fmt ", fmtBody(1, 2, 44100, 16)).Chunk("data", "").Chunk("odd ", "abc").Chunk("data", data);
    // The empty data chunk must not end the walk, and the 3-byte chunk takes 12 bytes with its
    // pad; without stepping over the pad the second data header would be missed.
    cases.push_back({"empty-then-data", w, "", "Constant", 12 + 24 + 8 + 12 + 8});
  }
  {
    RiffWriter w;
    w.Chunk("fmt ", fmtBody(1, 2, 44100, 16, 14)).Chunk("data", data);
    // 14 bytes stop short of the bit depth, and a fmt chunk under 16 bytes fails the parse.
    cases.push_back({"short-fmt", w, "<fail>", "", 0});
  }
  {
    RiffWriter w;
    w.Chunk("fmt ", fmtBody(1, 2, 44100, 16)).Chunk("LIST", "INFOISFT", 1u << 30).Chunk("data", data);
    // The chunk holds 8 bytes but declares 1 GiB, which ends past the file, so the parse fails
    // before a buffer is made for it.
    cases.push_back({"lying-list", w, "<fail>", "", 0});
  }
  for (const wavCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.name + ".wav", testing::RiffFile("WAVE", c.chunks));
    const wavResult r = Parse(path);
    if (c.software == "<fail>") {
      EXPECT_FALSE(r.ok);
      EXPECT_TRUE(r.streams.empty());
      continue;
    }
    ASSERT_TRUE(r.ok);
    std::string software;
    for (const Field& f : r.general) {
      if (f.Name == "Writing application") software = f.Value;
    }
    EXPECT_EQ(software, c.software);
    EXPECT_EQ(r.info.OverallBitRateMode, c.mode);
    EXPECT_EQ(r.info.OverheadBytes, c.overhead);
    ASSERT_EQ(r.streams.size(), 1u);
    if (c.mode == "Variable") {
      EXPECT_EQ(seedValue(r.streams[0], "Duration"), "<none>");
      EXPECT_EQ(seedValue(r.streams[0], "BitRate"), "<none>");
    } else {
      EXPECT_EQ(seedValue(r.streams[0], "StreamSize"), "400");
    }
  }
}

TEST_F(WavFiles, NotWave) {
  for (const char* form : {"AVI ", "RIFX"}) {
    RiffWriter w;
    w.Chunk("fmt ", fmtBody(1, 2, 44100, 16)).Chunk("data", "1234");
    EXPECT_FALSE(Parse(Write("not.wav", testing::RiffFile(form, w))).ok) << form;
  }
  // Four bytes cannot fill the 12-byte header, so the read comes up short and the file is refused
  // before its ids are compared.
  EXPECT_FALSE(Parse(Write("short.wav", testing::Bytes{'R', 'I', 'F', 'F'})).ok);
}

// A list past the read cap is read up to it; the cut is recorded and the walk goes on.
TEST_F(WavFiles, OversizedListIsCut) {
  RiffWriter info;
  // The text comes first so that it lies within the cap; the JUNK chunk is what pushes the list
  // past it.
  info.Chunk("ISFT", "Big tool").Chunk("JUNK", testing::Bytes(kWAVListReadCap + 100, 0));
  RiffWriter list;
  list.List("INFO", info);
  RiffWriter w;
  // 48000 Hz in blocks of 4 is 192000 bytes per second, so this is one second of silence.
  w.Chunk("fmt ", fmtBody(1, 2, 48000, 16)).Append(list.bytes()).Chunk("data", testing::Bytes(192000, 0));
  const std::string path = Write("big-list.wav", testing::RiffFile("WAVE", w));
  auto file = mediaFile::Open(path, Context::Background());
  ASSERT_TRUE(file);
  const wavResult r = parseWAV(*file, *file->Size());
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.general.size(), 2u);
  EXPECT_EQ(r.general[1].Value, "Big tool");
  EXPECT_EQ(r.info.DurationSeconds, 1.0);
  EXPECT_EQ(file->CutWindows(), std::vector<std::string>{std::string(kWAVListWindow)});
  // The 4096 spare bytes leave room for the headers; the 192000 sample bytes would not fit, so
  // this also shows that the samples are not read.
  EXPECT_LT(file->BytesRead(), uint64_t{kWAVListReadCap} + 4096);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
