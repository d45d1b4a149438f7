#include "darodirar/analyser/codec/audio_frame_probes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/format.h"
#include "darodirar/analyser/codec/codec_support_test.h"
#include "darodirar/analyser/codec/frame_sink.h"

namespace pomex::darodirar::analyser {
namespace {

// Hands data to the sink's stream probe in pieces of step bytes, as transport packets cut it.
void consumeInPieces(frameSink& sink, uint64_t id, std::span<const uint8_t> data, size_t step) {
  for (size_t at = 0; at < data.size(); at += step)
    sink.consumeStream(id, data.subspan(at, std::min(step, data.size() - at)));
}

ProbeBytes encodeAC3() {
  return codectest::Encode("stream.ac3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.3:sample_rate=48000",
                                          "-af", "aformat=channel_layouts=5.1", "-c:a", "ac3", "-b:a", "384k"});
}

// However the bytes are cut, the stream probe finds every frame once, past junk before them.
TEST(AudioStreamProbe, AC3FramesCutAnywhereAreCountedOnce) {
  const ProbeBytes frames = encodeAC3();
  const auto probe = codectest::Probe("stream.ac3");
  ProbeBytes data = {0x0B, 0x77, 0x00, 0x01, 0x0B};
  data.insert(data.end(), frames.begin(), frames.end());
  for (size_t step : {size_t{1}, size_t{7}, size_t{184}, data.size()}) {
    frameSink sink;
    audioStreamProbe* p = sink.openAudioStream({.id = 0x101, .codec = "AC-3"});
    ASSERT_NE(p, nullptr);
    consumeInPieces(sink, 0x101, data, step);
    EXPECT_EQ(static_cast<int64_t>(p->facts.audioFrames), codectest::ProbeInt(probe, "nb_read_packets")) << step;
    EXPECT_TRUE(p->ac3.found) << step;
    EXPECT_EQ(p->facts.format, "AC-3");
    EXPECT_EQ(static_cast<int64_t>(p->facts.audioRate), codectest::ProbeInt(probe, "sample_rate"));
    EXPECT_EQ(static_cast<int64_t>(p->facts.audioChannels), codectest::ProbeInt(probe, "channels"));
    EXPECT_EQ(p->facts.audioBitRateKbps * 1000, codectest::ProbeInt(probe, "bit_rate"));
    EXPECT_EQ(p->facts.audioSpf, 1536);
    EXPECT_EQ(p->facts.audioBitRateMode, "Constant");
    EXPECT_EQ(p->ac3.info.layout, "L R C LFE Ls Rs");
    EXPECT_EQ(p->mark, audioStreamMark::none);
  }
}

// A frame whose CRC fails is passed over, and so is the start of a frame cut off by a gap.
TEST(AudioStreamProbe, DamagedAndInterruptedFramesAreDropped) {
  const ProbeBytes frames = encodeAC3();
  const auto total = static_cast<uint64_t>(codectest::ProbeInt(codectest::Probe("stream.ac3"), "nb_read_packets"));
  const ac3FrameResult first = parseAC3Frame(frames);
  ASSERT_TRUE(first.ok);
  const auto size = static_cast<size_t>(first.frameSize);
  ASSERT_GT(frames.size(), 2 * size);

  ProbeBytes damaged = frames;
  damaged[size + size / 2] ^= 0x5A;  // inside the second frame
  frameSink sink;
  audioStreamProbe* p = sink.openAudioStream({.id = 1, .codec = "AC-3"});
  ASSERT_NE(p, nullptr);
  consumeInPieces(sink, 1, damaged, 184);
  EXPECT_EQ(p->facts.audioFrames, total - 1);

  frameSink gap;
  audioStreamProbe* q = gap.openAudioStream({.id = 1, .codec = "AC-3"});
  ASSERT_NE(q, nullptr);
  const std::span<const uint8_t> all(frames);
  gap.consumeStream(1, all.first(size / 2));
  gap.dropStreamCarry(1);
  gap.consumeStream(1, all.subspan(size));
  EXPECT_EQ(q->facts.audioFrames, total - 1);

  // Closed, the stream starts again from nothing.
  gap.closeAudioStream(1);
  EXPECT_EQ(gap.audioStream(1), nullptr);
  EXPECT_EQ(gap.openAudioStream({.id = 1, .codec = "AC-3"})->facts.audioFrames, 0u);
}

// Program streams confirm an AC-3 frame by the sync word after it, not by its CRC, and merge
// every frame counted; past ac3FactFrames the frames are only counted.
TEST(AudioStreamProbe, NextFrameRulesCountFramesTheCRCRejects) {
  const ProbeBytes frames = encodeAC3();
  const auto total = static_cast<uint64_t>(codectest::ProbeInt(codectest::Probe("stream.ac3"), "nb_read_packets"));
  const ac3FrameResult first = parseAC3Frame(frames);
  ASSERT_TRUE(first.ok);
  ProbeBytes damaged = frames;
  damaged[size_t(first.frameSize) * 3 / 2] ^= 0x5A;  // inside the second frame, its header intact
  struct ruleCase {
    const char* name;
    bool nextFrame;
    uint64_t factFrames;
    uint64_t frames;
    int dialnormCount;
  };
  const ruleCase cases[] = {
      {"CRC", false, UINT64_MAX, total - 1, 0},
      {"next frame", true, UINT64_MAX, total, static_cast<int>(total)},
      {"next frame, facts of 3", true, 3, total, 3},
  };
  // The stream's packets as a program stream cuts them, each payload in one call: anywhere,
  // a few bytes into a frame's header too.
  for (size_t step : {size_t{2016}, size_t{1}, size_t{7}, size_t{1536 + 7}}) {
    for (const ruleCase& c : cases) {
      SCOPED_TRACE(Sprintf("%s, pieces of %d", c.name, step));
      frameSink sink;
      audioStreamProbe* p = sink.openAudioStream({.id = 1, .codec = "AC-3"});
      ASSERT_NE(p, nullptr);
      p->rules.confirmByNextFrame = c.nextFrame;
      p->rules.ac3FactFrames = c.factFrames;
      consumeInPieces(sink, 1, damaged, step);
      EXPECT_EQ(p->facts.audioFrames, c.frames);
      EXPECT_TRUE(p->ac3.found);
      EXPECT_EQ(static_cast<int64_t>(p->facts.audioRate), 48000);
      if (c.nextFrame) {
        EXPECT_EQ(p->ac3.info.dialnormCount, c.dialnormCount);
      }
    }
  }
}

// Each codec id the stream probes read, with the facts its encoded stream gives them.
TEST(AudioStreamProbe, CodecIdsPickTheStreamProbe) {
  struct Case {
    const char* name;
    std::string codec;
    std::vector<std::string> encode;
    audioStreamMark mark;
    std::string mode;
    bool latm = false;  // AAC in LOAS/LATM, as the container says
  };
  const std::vector<Case> cases = {
      {"stream.eac3", "E-AC-3", {"-c:a", "eac3"}, audioStreamMark::none, "Variable"},
      {"stream.thd", "AC-3", {"-c:a", "truehd", "-strict", "-2"}, audioStreamMark::trueHD, "Constant"},
      {"stream.dts", "DTS", {"-c:a", "dca", "-strict", "-2"}, audioStreamMark::none, "Constant"},
      {"stream.mp2", "MPEG Audio", {"-c:a", "mp2"}, audioStreamMark::none, "Constant"},
      {"stream.aac", "AAC", {"-c:a", "aac", "-f", "adts"}, audioStreamMark::none, "Variable"},
      {"stream.loas", "AAC", {"-c:a", "aac", "-f", "latm"}, audioStreamMark::none, "Variable", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-f",  "lavfi", "-i", "sine=frequency=440:duration=0.3:sample_rate=48000",
                                     "-ac", "2"};
    args.insert(args.end(), c.encode.begin(), c.encode.end());
    const ProbeBytes data = codectest::Encode(c.name, args);
    frameSink sink;
    audioStreamProbe* p = sink.openAudioStream({.id = 7, .codec = c.codec});
    ASSERT_NE(p, nullptr) << c.name;
    p->aac.latm = c.latm;
    consumeInPieces(sink, 7, data, 184);
    EXPECT_EQ(p->facts.audioRate, 48000) << c.name;
    EXPECT_EQ(p->facts.audioChannels, 2u) << c.name;
    EXPECT_GT(p->facts.audioSpf, 0) << c.name;
    EXPECT_EQ(p->facts.audioBitRateMode, c.mode) << c.name;
    EXPECT_EQ(p->ac3.trueHD, c.mark == audioStreamMark::trueHD) << c.name;
    if (c.mark == audioStreamMark::trueHD) {
      EXPECT_TRUE(p->ac3.hasTrueHDInfo) << c.name;
      // The call that saw the sync says so: the container names the stream by it.
      frameSink whole;
      whole.openAudioStream({.id = 7, .codec = c.codec});
      whole.consumeStream(7, data);
      EXPECT_EQ(whole.audioStream(7)->mark, c.mark) << c.name;
    }
    if (c.codec == "E-AC-3") {
      EXPECT_TRUE(p->ac3.found) << c.name;
    }
    if (c.codec == "DTS") {
      EXPECT_FALSE(p->dts.hd) << c.name;
    }
    if (c.codec == "MPEG Audio") {
      EXPECT_TRUE(p->mpegAudio.hasFirst) << c.name;
      EXPECT_EQ(p->mpegAudio.first.layerID, 2) << c.name;  // Layer II
      EXPECT_FALSE(p->mpegAudio.rateVaries) << c.name;
      EXPECT_GT(p->facts.audioFrames, 1u) << c.name;
    }
    if (c.codec == "AAC") {
      EXPECT_EQ(p->facts.audioSpf, 1024) << c.name;
      EXPECT_EQ(p->facts.audioProfile, "LC") << c.name;
      EXPECT_EQ(p->facts.audioObject, 2) << c.name;
      EXPECT_EQ(p->facts.audioMPEGVersion, c.latm ? 0 : 4) << c.name;
      // ffmpeg's count of packets, each one frame.
      EXPECT_EQ(std::to_string(p->facts.audioFrames), codectest::Probe(c.name).at("nb_read_packets")) << c.name;
    }
  }
  frameSink sink;
  EXPECT_EQ(sink.openAudioStream({.id = 7, .codec = "Opus"}), nullptr);
}

// Blu-ray LPCM: the header in front of the samples names every fact; later headers change none.
TEST(AudioStreamProbe, PCMHeaderGivesTheFacts) {
  ProbeBytes data = {0x00, 0x00, 0x44, 0xC0};  // three channels, 96 kHz, 24 bits
  data.resize(4 + 96);
  const ProbeBytes later = {0x00, 0x00, 0x31, 0x40};  // stereo, 48 kHz, 16 bits
  frameSink sink;
  audioStreamProbe* p = sink.openAudioStream({.id = 4, .codec = "PCM"});
  ASSERT_NE(p, nullptr);
  sink.consumeStream(4, std::span(data).first(3));  // no header in a short piece
  EXPECT_FALSE(p->facts.hasAudioInfo);
  sink.consumeStream(4, data);
  sink.consumeStream(4, later);
  EXPECT_TRUE(p->facts.hasAudioInfo);
  EXPECT_EQ(p->facts.audioChannels, 3u);
  EXPECT_EQ(p->facts.audioRate, 96000);
  EXPECT_EQ(p->facts.audioBitDepth, 24);
  EXPECT_EQ(p->facts.pcmChanAssign, 4);
  EXPECT_EQ(p->facts.audioBitRateKbps, 6912);
  EXPECT_EQ(p->facts.audioBitRateMode, "Constant");
}

}  // namespace
}  // namespace pomex::darodirar::analyser
