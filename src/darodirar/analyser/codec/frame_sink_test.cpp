#include "darodirar/analyser/codec/frame_sink.h"

#include <gtest/gtest.h>

#include <vector>

namespace pomex::darodirar::analyser {
namespace {

// An MPEG-1 Layer III frame header (128 kb/s, 44.1 kHz, stereo) and a zero body.
std::vector<uint8_t> mp3Frame() {
  std::vector<uint8_t> f(417, 0);
  f[0] = 0xFF;
  f[1] = 0xFB;
  f[2] = 0x90;
  f[3] = 0x00;
  return f;
}

elementaryStream esOf(uint64_t id, std::string codec, std::vector<uint8_t> strip = {}) {
  elementaryStream es;
  es.id = id;
  es.codec = std::move(codec);
  es.headerStrip = std::move(strip);
  return es;
}

TEST(FrameSink, OpensTheProbeTheCodecIdNames) {
  frameSink sink;
  EXPECT_EQ(sink.openAudio(esOf(1, "FLAC")), nullptr);
  EXPECT_EQ(sink.openVideo(esOf(2, "AV1")), nullptr);
  EXPECT_EQ(sink.openVideo(esOf(3, "AC-3")), nullptr);  // an audio codec opens no video probe
  audioFrameProbe* a = sink.openAudio(esOf(4, "MPEG Audio"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->format, "MPEG Audio");
  videoFrameProbe* v = sink.openVideo(esOf(5, "VP9"));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->codec, "VP9");
  EXPECT_FALSE(sink.wants(1));
  EXPECT_TRUE(sink.wants(4));
  EXPECT_TRUE(sink.wants(5));
  EXPECT_FALSE(sink.complete());
  for (const char* c : {"AC-3", "E-AC-3", "DTS", "TrueHD", "MPEG Audio"}) EXPECT_TRUE(isProbedAudioCodec(c)) << c;
  for (const char* c : {"AVC", "HEVC", "MPEG Video", "MPEG-4 Visual", "VP9"}) EXPECT_TRUE(isProbedVideoCodec(c)) << c;
}

TEST(FrameSink, PutsStrippedHeadersBackAndStopsWhenDone) {
  const std::vector<uint8_t> frame = mp3Frame();
  // The container stripped the first two header bytes from every frame.
  const std::vector<uint8_t> strip(frame.begin(), frame.begin() + 2);
  const std::vector<uint8_t> rest(frame.begin() + 2, frame.end());
  frameSink stripped;
  ASSERT_NE(stripped.openAudio(esOf(7, "MPEG Audio", strip)), nullptr);
  stripped.consume(7, {.data = rest});
  const audioFrameProbe& p = stripped.audio().at(7);
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.mp3.bitRate, 128);
  EXPECT_EQ(p.mp3.sampleRate, 44100);
  // Without a Xing frame a run of frames tells whether the rate stays constant.
  EXPECT_TRUE(stripped.wants(7));
  for (int64_t i = 1; i < kMP3RateFrames; ++i) stripped.consume(7, {.data = rest});
  EXPECT_FALSE(p.mp3RateVaries);
  EXPECT_FALSE(stripped.wants(7));
  EXPECT_TRUE(stripped.complete());

  // Without the header back the same bytes are no frame.
  frameSink plain;
  ASSERT_NE(plain.openAudio(esOf(7, "MPEG Audio")), nullptr);
  plain.consume(7, {.data = rest});
  EXPECT_FALSE(plain.audio().at(7).ok);
  // Frames of streams without a probe are ignored.
  plain.consume(99, {.data = frame});
  EXPECT_TRUE(plain.audio().count(99) == 0 && plain.video().count(99) == 0);
}

TEST(FrameSink, VideoFramesSpendTheSharedBudget) {
  frameSink sink;
  videoFrameProbe* v = sink.openVideo(esOf(1, "MPEG Video"));
  ASSERT_NE(v, nullptr);
  v->budget = std::make_shared<videoProbeBudget>(videoProbeBudget{10});
  const std::vector<uint8_t> bytes(6, 0);
  sink.consume(1, {.data = bytes});
  EXPECT_EQ(v->budget->remaining, 4);
  EXPECT_TRUE(sink.wants(1));
  sink.consume(1, {.data = bytes});
  EXPECT_EQ(v->budget->remaining, -2);
  EXPECT_FALSE(sink.wants(1));  // the budget is spent
  sink.consume(1, {.data = bytes});
  EXPECT_EQ(v->budget->remaining, -2);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
