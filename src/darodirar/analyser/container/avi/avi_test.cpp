// The AVI reader on ffmpeg's files (MPEG-4 Visual with B-frames and MP3, XviD with AC-3, AVC
// with PCM) against ffprobe, and on built files: OpenDML continuation lists, interleaving from
// the index, record lists, text streams, damaged and truncated chunk trees.
#include "darodirar/analyser/container/avi/avi.h"

#include <gtest/gtest.h>

#include "darodirar/analyser/container/file_format_support_test.h"
#include "testing/riff_writer.h"

namespace pomex::darodirar::analyser {
namespace {

using namespace fileformattest;
using testing::RiffWriter;

// The explicit length of 4 matters: built from the literal alone, the view would stop at the first
// NUL and be empty, and the fields that strh writes after it would all sit four bytes too early.
constexpr std::string_view kNoHandler("\0\0\0\0", 4);

// Ten 32-bit little-endian fields and 16 reserved zero bytes make the 56 bytes of an AVI main
// header. Fields are told apart by position alone, so one dropped U32LE would shift the frame
// count, stream count and picture size that follow it.
testing::Bytes avih(uint32_t us_per_frame, uint32_t frames, uint32_t streams, uint32_t w, uint32_t h) {
  RiffWriter b;
  b.U32LE(us_per_frame).U32LE(0).U32LE(0).U32LE(0x10).U32LE(frames).U32LE(0).U32LE(streams).U32LE(0).U32LE(w).U32LE(h);
  b.Zeros(16);
  return b.bytes();
}

// Builds a 56-byte stream header. type and handler must be four bytes each to keep the later
// fields in place. Units per second are rate / scale, so 25 / 1 is 25 frames a second, while
// 192000 / 4 is 48000 four-byte sample blocks a second.
testing::Bytes strh(std::string_view type, std::string_view handler, uint32_t scale, uint32_t rate, uint32_t length,
                    uint32_t sample_size = 0) {
  RiffWriter b;
  b.Text(type).Text(handler).U32LE(0).U32LE(0).U32LE(0).U32LE(scale).U32LE(rate).U32LE(0).U32LE(length);
  b.U32LE(0).U32LE(0).U32LE(sample_size).Zeros(8);
  return b.bytes();
}

// The leading 40 is the structure's own size and has to equal what is written: 4+4+4+2+2+4 bytes
// and 20 zeros. compression must be a four-character code.
testing::Bytes videoStrf(uint32_t w, uint32_t h, std::string_view compression) {
  RiffWriter b;
  b.U32LE(40).U32LE(w).U32LE(h).U16LE(1).U16LE(24).Text(compression).Zeros(20);
  return b.bytes();
}

// An 18-byte WAVEFORMATEX. The closing zero is the count of extra format bytes, so nothing may
// follow it.
testing::Bytes audioStrf(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t avg, uint16_t align, uint16_t bits) {
  RiffWriter b;
  b.U16LE(tag).U16LE(channels).U32LE(rate).U32LE(avg).U16LE(align).U16LE(bits).U16LE(0);
  return b.bytes();
}

// A video and a PCM audio stream header list at 25 fps.
RiffWriter headers(uint32_t frames, uint32_t audio_length, bool with_audio = true) {
  // The video list goes in before the audio list because a stream's number comes from its place in
  // hdrl: video becomes 00 and audio 01, which is what the 00dc and 01wb chunk names refer to.
  RiffWriter vstrl;
  vstrl.Chunk("strh", strh("vids", "xvid", 1, 25, frames)).Chunk("strf", videoStrf(64, 48, "XVID"));
  RiffWriter hdrl;
  // 40000 microseconds a frame is the same 25 fps that the stream header gives as 25 / 1. The
  // stream count has to follow with_audio.
  hdrl.Chunk("avih", avih(40000, frames, with_audio ? 2 : 1, 64, 48)).List("strl", vstrl);
  if (with_audio) {
    RiffWriter astrl;
    // The numbers agree with the format below: 2 channels of 16 bits make 4-byte blocks, and 48000
    // blocks a second make 192000 bytes a second.
    astrl.Chunk("strh", strh("auds", kNoHandler, 4, 192000, audio_length, 4))
        .Chunk("strf", audioStrf(1, 2, 48000, 192000, 4, 16));
    hdrl.List("strl", astrl);
  }
  RiffWriter out;
  return out.List("hdrl", hdrl);
}

class AviFiles : public ::testing::Test {
 protected:
  // Runs once for the suite, so the encodes are shared by its tests, which read them by name. A
  // test that wants a damaged version writes it under another name and leaves the shared file as
  // it was.
  static void SetUpTestSuite() {
    dir_ = new fixtureDir();
    const fixtureDir& d = *dir_;
    // Two seconds at 25 fps give the 2.000 duration that is checked later. The -t comes after both
    // inputs, so it limits the output.
    const std::vector<std::string> src = {
        "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i", "sine=sample_rate=44100", "-t", "2"};
    auto make = [&](std::string_view name, std::vector<std::string> args) {
      std::vector<std::string> all = src;
      all.insert(all.end(), args.begin(), args.end());
      // ffmpeg applies options to the output file that follows them, so the path must come last.
      all.push_back(d(name));
      runFfmpeg(all);
    };
    // -bf 2 allows runs of two B-frames, which is the Format_Settings_BVOP value the test expects.
    make("mpeg4.avi", {"-c:v", "mpeg4", "-bf", "2", "-vtag", "XVID", "-c:a", "libmp3lame", "-b:a", "128k"});
    make("xvid.avi", {"-c:v", "libxvid", "-c:a", "ac3", "-b:a", "192k", "-ar", "48000"});
    make("h264.avi", {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le"});
    make("mp2.avi", {"-c:v", "mpeg4", "-c:a", "mp2", "-b:a", "192k"});
    // Six channels of 24-bit PCM: ffmpeg writes the extensible header.
    make("pcm24x6.avi", {"-c:v", "mpeg4", "-ac", "6", "-c:a", "pcm_s24le"});
  }
  static void TearDownTestSuite() { delete dir_; }
  // Returns the path so that a call can be nested inside Parse. Tests reuse a name in a loop, so
  // each result has to be parsed before the next write.
  static std::string Write(std::string_view name, const testing::Bytes& bytes) {
    const std::string path = (*dir_)(name);
    putFile(path, bytes);
    return path;
  }
  static aviResult Parse(const std::string& path, AnalyzeOptions options = {}) {
    auto file = mediaFile::Open(path, Context::Background());
    EXPECT_TRUE(file);
    return ParseAVIWithOptions(*file, *file->Size(), options);
  }
  static std::string General(const aviResult& r, std::string_view label) {
    for (const Field& f : r.general) {
      if (f.Name == label) return f.Value;
    }
    return "<none>";
  }
  static fixtureDir* dir_;
};

fixtureDir* AviFiles::dir_ = nullptr;

// Returns a reference into probe, so the caller must keep probe in a variable for as long as the
// stream is used.
const json& probeStream(const json& probe, std::string_view type) {
  for (const json& s : probe["streams"]) {
    if (s["codec_type"] == type) return s;
  }
  // Static, so that the reference returned when no stream matches stays valid after the call.
  static const json none = json::object();
  return none;
}

TEST_F(AviFiles, MPEG4VisualAndMP3) {
  const std::string path = (*dir_)("mpeg4.avi");
  const json probe = probeFile(path);
  const json& v = probeStream(probe, "video");
  const json& a = probeStream(probe, "audio");
  const auto tracks = jsonTracks(path);
  // Track 0 is the general one, then video, then audio. ASSERT ends the test here, before the
  // indexing below could run past the end.
  ASSERT_EQ(tracks.size(), 3u);
  const trackMap& g = tracks[0];
  EXPECT_EQ(member(g, "Format"), "AVI");
  EXPECT_EQ(member(g, "Format_Settings"), "BitmapInfoHeader / WaveFormatEx");
  EXPECT_EQ(member(g, "Encoded_Application"), probe["format"]["tags"]["software"].get<std::string>());
  const trackMap& video = tracks[1];
  EXPECT_EQ(member(video, "Format"), "MPEG-4 Visual");
  EXPECT_EQ(member(video, "CodecID"), v["codec_tag_string"].get<std::string>());
  EXPECT_EQ(member(video, "Width"), std::to_string(v["width"].get<int>()));
  EXPECT_EQ(member(video, "Height"), std::to_string(v["height"].get<int>()));
  EXPECT_EQ(member(video, "FrameRate"), "25.000");
  EXPECT_EQ(member(video, "FrameCount"), v["nb_frames"].get<std::string>());
  EXPECT_EQ(member(video, "Format_Settings_BVOP"), "2");
  // ffprobe's profile text ends in the word "Profile" and the report's does not, so it is added
  // before comparing.
  EXPECT_EQ(member(video, "Format_Profile") + " Profile", v["profile"].get<std::string>());
  EXPECT_EQ(member(video, "Duration"), "2.000");
  const trackMap& audio = tracks[2];
  EXPECT_EQ(member(audio, "Format"), "MPEG Audio");
  // Audio codec IDs are the format tag in hexadecimal without a prefix: 0x55 here, 0x2000 for
  // AC-3.
  EXPECT_EQ(member(audio, "CodecID"), "55");
  EXPECT_EQ(member(audio, "SamplingRate"), a["sample_rate"].get<std::string>());
  EXPECT_EQ(member(audio, "Channels"), std::to_string(a["channels"].get<int>()));
  EXPECT_EQ(member(audio, "BitRate"), a["bit_rate"].get<std::string>());
  EXPECT_EQ(member(audio, "BitRate_Mode"), "CBR");
  EXPECT_EQ(member(audio, "Delay_Source"), "Stream");
  EXPECT_NE(member(audio, "Interleave_VideoFrames"), "<none>");
  EXPECT_NE(member(g, "Interleaved"), "<none>");
}

TEST_F(AviFiles, XviDAndAC3) {
  const std::string path = (*dir_)("xvid.avi");
  const json probe = probeFile(path);
  const json& a = probeStream(probe, "audio");
  const auto tracks = jsonTracks(path);
  ASSERT_EQ(tracks.size(), 3u);
  const trackMap& video = tracks[1];
  EXPECT_EQ(member(video, "Format"), "MPEG-4 Visual");
  EXPECT_TRUE(member(video, "Encoded_Library").starts_with("XviD")) << member(video, "Encoded_Library");
  EXPECT_EQ(member(video, "Encoded_Library_Name"), "XviD");
  const trackMap& audio = tracks[2];
  EXPECT_EQ(member(audio, "Format"), "AC-3");
  EXPECT_EQ(member(audio, "CodecID"), "2000");
  EXPECT_EQ(member(audio, "BitRate"), a["bit_rate"].get<std::string>());
  EXPECT_EQ(member(audio, "Channels"), std::to_string(a["channels"].get<int>()));
  EXPECT_EQ(member(audio, "SamplingRate"), "48000");
  EXPECT_EQ(member(audio, "Format_Commercial_IfAny"), "Dolby Digital");
  EXPECT_NE(member(audio, "extra").find("dialnorm"), std::string::npos) << member(audio, "extra");
  // An AC-3 frame holds six blocks of 256 samples, which is 1536.
  EXPECT_EQ(member(audio, "SamplesPerFrame"), "1536");
}

TEST_F(AviFiles, AVCAndPCM) {
  const std::string path = (*dir_)("h264.avi");
  const json probe = probeFile(path);
  const auto tracks = jsonTracks(path);
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(member(tracks[1], "Format"), "AVC");
  EXPECT_EQ(member(tracks[1], "CodecID"), "H264");
  const trackMap& audio = tracks[2];
  EXPECT_EQ(member(audio, "Format"), "PCM");
  EXPECT_EQ(member(audio, "CodecID"), "1");
  EXPECT_EQ(member(audio, "BitRate"), probeStream(probe, "audio")["bit_rate"].get<std::string>());
  EXPECT_EQ(member(audio, "Format_Settings_Endianness"), "Little");
  EXPECT_EQ(member(audio, "Alignment"), "Aligned");
  // PCM audio makes the file interleaved whatever the index order says.
  EXPECT_EQ(member(tracks[0], "Interleaved"), "Yes");
  const int64_t size = std::stoll(probe["format"]["size"].get<std::string>());
  const int64_t sizes = std::stoll(member(tracks[1], "StreamSize")) + std::stoll(member(audio, "StreamSize"));
  // The general track's StreamSize is the container's overhead: the file size less the bytes of
  // the two streams.
  EXPECT_EQ(member(tracks[0], "StreamSize"), std::to_string(size - sizes));
}

// An extensible audio header names PCM in its GUID, and 5.1 in its channel mask.
TEST_F(AviFiles, ExtensibleAudioTakesItsSubFormat) {
  const std::string path = (*dir_)("pcm24x6.avi");
  const json probe = probeFile(path);
  const json& a = probeStream(probe, "audio");
  // Checks the fixture before the reader: if ffmpeg had written another codec, the test stops here
  // and not at a misleading field below.
  ASSERT_EQ(a["codec_name"].get<std::string>(), "pcm_s24le");
  const auto tracks = jsonTracks(path);
  ASSERT_EQ(tracks.size(), 3u);
  const trackMap& audio = tracks[2];
  EXPECT_EQ(member(audio, "Format"), "PCM");
  // The first group of the GUID carries the ordinary format tag, 1 for PCM. The other groups are
  // the fixed tail shared by GUIDs made from such tags.
  EXPECT_EQ(member(audio, "CodecID"), "00000001-0000-0010-8000-00AA00389B71");
  EXPECT_EQ(member(audio, "Channels"), "6");
  EXPECT_EQ(member(audio, "ChannelLayout"), "L R C LFE Lb Rb");
  EXPECT_EQ(member(audio, "BitDepth"), "24");
  EXPECT_EQ(member(audio, "SamplingRate"), a["sample_rate"].get<std::string>());
  EXPECT_EQ(member(audio, "BitRate"), a["bit_rate"].get<std::string>());
  EXPECT_GT(analyseDamagedCopies(path, (*dir_)("damaged-pcm24x6.avi"), 20261216, 24, 4096), 0);
}

// MPEG-1 Layer II (tag 0x50): the frames give the layer, as ffprobe sees it.
TEST_F(AviFiles, LayerTwoAudio) {
  const std::string path = (*dir_)("mp2.avi");
  const json probe = probeFile(path);
  const json& a = probeStream(probe, "audio");
  ASSERT_EQ(a["codec_name"].get<std::string>(), "mp2");
  const auto tracks = jsonTracks(path);
  ASSERT_EQ(tracks.size(), 3u);
  const trackMap& audio = tracks[2];
  EXPECT_EQ(member(audio, "Format"), "MPEG Audio");
  EXPECT_EQ(member(audio, "Format_Profile"), "Layer 2");
  EXPECT_EQ(member(audio, "Format_Version"), "1");
  EXPECT_EQ(member(audio, "CodecID"), "50");
  EXPECT_EQ(member(audio, "SamplingRate"), a["sample_rate"].get<std::string>());
  EXPECT_EQ(member(audio, "Channels"), std::to_string(a["channels"].get<int>()));
  // A Layer II frame holds 1152 samples.
  EXPECT_EQ(member(audio, "SamplesPerFrame"), "1152");
  EXPECT_EQ(member(audio, "BitRate"), a["bit_rate"].get<std::string>());
}

// Chunks of 00dc and 01wb with the index's offsets.
RiffWriter moviChunks(int video, int audio_every, size_t video_size = 100, size_t audio_size = 400) {
  // Audio goes in at every multiple of audio_every, just ahead of that frame's video, so
  // audio_every must not be zero. With 10 and 5, audio falls before frames 0 and 5: two 01wb
  // chunks and ten 00dc. The payloads are zeros, so there are sizes and counts to measure but no
  // codec frames.
  RiffWriter m;
  for (int i = 0; i < video; ++i) {
    if (i % audio_every == 0) m.Chunk("01wb", testing::Bytes(audio_size, 0));
    m.Chunk("00dc", testing::Bytes(video_size, 0));
  }
  return m;
}

TEST_F(AviFiles, OpenDMLCountsEveryMoviList) {
  RiffWriter first;
  first.Append(headers(20, 0).bytes()).List("movi", moviChunks(10, 5));
  RiffWriter file;
  // The second half sits in a RIFF chunk of its own, with form type AVIX and no headers, so its
  // chunks can be matched to streams only through the first RIFF's header list.
  file.List("AVI ", first, "RIFF").List("AVIX", RiffWriter().List("movi", moviChunks(10, 5)), "RIFF");
  const aviResult r = Parse(Write("odml.avi", file.bytes()));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(General(r, "Format profile"), "OpenDML");
  EXPECT_EQ(r.interleaved, "Yes");
  ASSERT_EQ(r.streams.size(), 2u);
  EXPECT_EQ(seedValue(r.streams[0], "FrameCount"), "20");
  // Twenty chunks of 100 bytes, and below four of 400. These sizes prove that both lists were
  // read, since the first alone would give 1000 and 800. The frame count is weaker proof, as the
  // header also says 20.
  EXPECT_EQ(seedValue(r.streams[0], "StreamSize"), "2000");
  EXPECT_EQ(seedValue(r.streams[1], "StreamSize"), "1600");
}

TEST_F(AviFiles, IndexInterleaving) {
  // An idx1 entry is 16 bytes: chunk name, flags, offset and size.
  auto index = [](std::vector<std::tuple<std::string, uint32_t, uint32_t>> entries) {
    RiffWriter b;
    for (const auto& [id, offset, size] : entries) b.Text(id).U32LE(0x10).U32LE(offset).U32LE(size);
    return b.bytes();
  };
  struct indexCase {
    std::vector<std::tuple<std::string, uint32_t, uint32_t>> entries;
    bool pcm;
    std::string verdict;
  };
  // The first case alternates video and audio; the second puts both video chunks before both audio
  // chunks. The third repeats the second's index with a PCM tag, which alone turns the verdict to
  // "Yes".
  const std::vector<indexCase> cases = {
      {{{"00dc", 4, 100}, {"01wb", 2000, 40}, {"00dc", 5004, 100}, {"01wb", 7000, 40}}, false, "Yes"},
      {{{"00dc", 4, 100}, {"00dc", 8, 100}, {"01wb", 2000, 40}, {"01wb", 3000, 40}}, false, "No"},
      {{{"00dc", 4, 100}, {"00dc", 8, 100}, {"01wb", 2000, 40}, {"01wb", 3000, 40}}, true, "Yes"},
  };
  for (const indexCase& c : cases) {
    RiffWriter hdrl;
    RiffWriter vstrl;
    vstrl.Chunk("strh", strh("vids", "DIVX", 1, 25, 2)).Chunk("strf", videoStrf(64, 48, "DX50"));
    RiffWriter astrl;
    astrl.Chunk("strh", strh("auds", kNoHandler, 1, 16000, 80))
        .Chunk("strf", audioStrf(c.pcm ? 1 : 0x55, 2, 44100, 16000, 1, 0));
    hdrl.Chunk("avih", avih(40000, 2, 2, 64, 48)).List("strl", vstrl).List("strl", astrl);
    RiffWriter body;
    // The movi list is empty, so stream sizes can come only from the index: two audio entries of
    // 40 bytes give the 80 expected below.
    body.List("hdrl", hdrl).List("movi", RiffWriter()).Chunk("idx1", index(c.entries));
    const aviResult r = Parse(Write("index.avi", testing::RiffFile("AVI ", body)));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.interleaved, c.verdict) << c.pcm;
    ASSERT_EQ(r.streams.size(), 2u);
    EXPECT_EQ(seedValue(r.streams[1], "StreamSize"), "80");
    // The stream header's handler is DIVX and the format's compression is DX50; the format's code
    // is the one reported.
    EXPECT_EQ(seedValue(r.streams[0], "CodecID"), "DX50");
  }
}

TEST_F(AviFiles, RecordListsTextStreamsAndPreload) {
  RiffWriter rec;
  // 48000 bytes at 192000 bytes a second is a quarter of a second of audio ahead of the first
  // frame, hence the preload of 0.250. With one video chunk for each audio chunk, the interleave
  // is 1.00 frame.
  rec.Chunk("01wb", testing::Bytes(48000, 0)).Chunk("00dc", testing::Bytes(10, 0));
  RiffWriter movi;
  movi.List("rec ", rec).List("rec ", rec);
  RiffWriter tstrl;
  // The format chunk comes before the stream header here, the reverse of the usual order, so it is
  // met before the stream's type is known.
  tstrl.Chunk("strf", "early").Chunk("strh", strh("txts", kNoHandler, 1, 1, 10));
  RiffWriter mstrl;
  mstrl.Chunk("strh", strh("mids", kNoHandler, 1, 1, 10));
  RiffWriter hdrl;
  RiffWriter h = headers(2, 0);
  // A MIDI stream takes no number; the text stream after it is stream 2.
  testing::Bytes hb = h.bytes();
  RiffWriter extra;
  extra.List("strl", mstrl).List("strl", tstrl);
  // Skips the 12 bytes of "LIST", the size and "hdrl", which leaves the inner chunks ready for
  // more to be added.
  std::vector<uint8_t> list(hb.begin() + 12, hb.end());
  list.insert(list.end(), extra.bytes().begin(), extra.bytes().end());
  RiffWriter hdrl_list;
  // The list is rebuilt as a plain chunk, with its type as the first four payload bytes, so that
  // the size covers the two added stream lists.
  hdrl_list.Chunk("LIST", [&] {
    testing::Bytes b{'h', 'd', 'r', 'l'};
    b.insert(b.end(), list.begin(), list.end());
    return b;
  }());
  RiffWriter body;
  body.Append(hdrl_list.bytes()).List("movi", movi);
  const aviResult r = Parse(Write("rec.avi", testing::RiffFile("AVI ", body)));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.streams.size(), 2u);  // the text stream gives no report stream
  EXPECT_EQ(General(r, "Format settings"), "rec / BitmapInfoHeader / WaveFormatEx");
  EXPECT_EQ(seedValue(r.streams[1], "Interleave_Preload"), "0.250");
  EXPECT_EQ(seedValue(r.streams[1], "Interleave_VideoFrames"), "1.00");
}

TEST_F(AviFiles, DamagedFiles) {
  // Eleven bytes are one short of the RIFF tag, size and form type.
  EXPECT_FALSE(Parse(Write("tiny.avi", testing::Bytes(11, 'R'))).ok);
  RiffWriter wave;
  wave.Chunk("fmt ", "x");
  EXPECT_FALSE(Parse(Write("wave.avi", testing::RiffFile("WAVE", wave))).ok);
  // A "movi" list running past the end: stream headers only, nothing counted.
  RiffWriter body;
  // The size given is 1 GiB while the payload is eight bytes, so the list claims far more than the
  // file holds.
  body.Append(headers(50, 0).bytes()).Chunk("LIST", "movi00dc", 1u << 30);
  const aviResult cut = Parse(Write("cut.avi", testing::RiffFile("AVI ", body)));
  ASSERT_TRUE(cut.ok);
  EXPECT_EQ(seedValue(cut.streams[0], "StreamSize"), "<none>");
  // In milliseconds, from the headers alone: 50 frames at 25 fps. The JSON tests see durations in
  // seconds.
  EXPECT_EQ(seedValue(cut.streams[0], "Duration"), "2000");
  // Every prefix and a scrambled copy of a real file give a result or none, never a crash.
  std::vector<uint8_t> whole = fileBytes((*dir_)("mpeg4.avi"));
  // Twelve bytes leave just the RIFF header; the longer cuts stop further into the file. The
  // results are discarded, because returning at all is what is tested.
  for (size_t n : {size_t{12}, size_t{100}, size_t{2000}, whole.size() / 2}) {
    (void)Parse(
        Write("prefix.avi", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n))));
  }
  uint32_t x = 7;
  // Starting at 12 keeps the RIFF header whole, so the parser gets past the signature to the
  // damaged chunks. The fixed start value of x makes each run damage the same places in the same
  // way, so a failure can be repeated.
  for (size_t i = 12; i < whole.size(); i += 97) {
    x = x * 1103515245 + 12345;
    whole[i] = static_cast<uint8_t>(x >> 16);
  }
  (void)Parse(Write("scrambled.avi", whole));
}

TEST(AviHelpers, TextsLibrariesAndRates) {
  const testing::Bytes text = {'V', 'i', 'r', 't', 'u', 'a', 'l', 0x80, ' ', 0x81, 0, 0};
  // The bytes are read as Windows-1252: 0x80 is the euro sign, 0x81 has no character there and
  // becomes U+FFFD, and the closing NULs are dropped.
  EXPECT_EQ(decodeAVIText(text), "Virtual€ \uFFFD");
  // The version number is left out and the build is kept without its brackets. Below, a writer
  // such as Lavf gives an empty result.
  EXPECT_EQ(aviGeneralEncodedLibrary("VirtualDubMod 1.5.10.2 (build 2540/release)"),
            "VirtualDubMod build 2540/release");
  EXPECT_EQ(aviGeneralEncodedLibrary("VirtualDub build 32842/release"), "VirtualDub build 32842/release");
  EXPECT_EQ(aviGeneralEncodedLibrary("Lavf58.29.100"), "");
  const std::string junk = "xxVirtualDub build 1234/release\0\0";
  // The name is found after two leading bytes, so the search cannot be tied to the start of the
  // chunk.
  EXPECT_EQ(aviJUNKEncodedLibrary(std::span(reinterpret_cast<const uint8_t*>(junk.data()), junk.size())),
            "VirtualDub build 1234/release");
  // A ratio near a known shape gets its name; 720 / 576 has none and is printed with three
  // decimals.
  EXPECT_EQ(formatAVIAspectRatio(640.0 / 480), "4:3");
  EXPECT_EQ(formatAVIAspectRatio(720.0 / 576), "1.250");
  aviStream s;
  s.kind = "Video";
  s.rate = 2997;
  s.scale = 100;
  // 2997 / 100 is 29.97, which is taken as the NTSC rate with numerator 30000. A plain 15 / 1 is
  // left alone.
  EXPECT_EQ(aviConventionalFrameRateRatio(s).num, 30000u);
  s.rate = 15;
  s.scale = 1;
  EXPECT_EQ(aviConventionalFrameRateRatio(s).num, 15u);
  aviMainHeader main;
  main.microSecPerFrame = 40000;
  main.totalFrames = 200000;
  s.length = 0;
  // With no stream length, the main header decides: 200000 frames of 40000 microseconds are 8000
  // seconds.
  EXPECT_DOUBLE_EQ(aviStreamDuration(s, main), 8000);

  vopScanner scan;
  // A VOP starts with 00 00 01 B6, and the top two bits of the next byte give its type: 0x80 is a
  // B-VOP, 0x00 an I-VOP. The second start code is split between the buffers, so the scanner must
  // carry bytes over from one feed to the next. Without that it would find a single B-VOP and a
  // maxCount of 1.
  const testing::Bytes b1 = {0, 0, 1, 0xB6, 0x80, 0, 0, 1};
  const testing::Bytes b2 = {0xB6, 0x80, 0, 0, 1, 0xB6, 0x00};
  scan.feed(b1);
  scan.feed(b2);
  EXPECT_EQ(scan.maxCount, 2);
  EXPECT_TRUE(scan.bvop.value_or(false));
}

TEST(AviHelpers, LAMEAndXing) {
  testing::Bytes b(64, 0);
  std::copy_n("Xing", 4, b.begin() + 4);
  // The flags and the frame count are big-endian 32-bit values, so their low bytes are at 11 and
  // 15. Flags of 3 announce a frame count and a byte count.
  b[11] = 3;
  b[15] = 0x10;  // 16 frames
  // After the nine-character version come the rate method (1, constant), the lowpass in units of
  // 100 Hz (195 is 19.5 kHz) and, as the last byte, the bit rate.
  testing::Bytes lame = {'L', 'A', 'M', 'E', '3', '.', '9', '9', 'r', 0x01, 195, 0, 0, 0, 0, 0, 0, 0, 0, 0, 192};
  b.insert(b.end(), lame.begin(), lame.end());
  const aviLAMEInfo info = parseAVILAMEInfo(b);
  EXPECT_EQ(info.library, "LAME3.99r");
  EXPECT_EQ(info.xingFrames, 16u);
  EXPECT_EQ(info.settings, "-m j -V 4 -q 2 -lowpass 19.5 -b 192");
  EXPECT_FALSE(info.variable);
  // The LAME part is 21 bytes, so 12 from the end is its index 9, the rate method. Changing it to
  // 2, average bit rate, turns -b 192 into --abr 192.
  b[b.size() - 12] = 0x02;
  EXPECT_EQ(parseAVILAMEInfo(b).settings, "-m j -V 4 -q 2 -lowpass 19.5 --abr 192");
}

}  // namespace
}  // namespace pomex::darodirar::analyser
