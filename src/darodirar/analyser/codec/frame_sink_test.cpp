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

// Unframed MPEG audio (AVI's chunks): the first frame that the frames after it confirm, past
// junk and false syncs; a stream declared MP3 looks for Layer III frames, each confirmed by the
// next one.
TEST(FrameSink, UnframedMPEGAudioTakesTheFirstConfirmedFrame) {
  const std::vector<uint8_t> layer3 = mp3Frame();
  // MPEG-1 Layer II, 192 kb/s, 48 kHz: 576 bytes.
  std::vector<uint8_t> layer2(576, 0);
  layer2[0] = 0xFF;
  layer2[1] = 0xFD;
  layer2[2] = 0xA4;
  auto bytes = [](size_t junk, const std::vector<uint8_t>& frame, int frames) {
    std::vector<uint8_t> out(junk, 0);
    if (junk > 1) out[junk - 2] = 0xFF;  // a sync that no frame follows
    for (int i = 0; i < frames; ++i) out.insert(out.end(), frame.begin(), frame.end());
    return out;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> data;
    int layer;
    bool found;
    size_t offset;
    int layerID;
  } kCases[] = {
      {"layer III", bytes(5, layer3, 3), 0, true, 5, 1},
      {"layer III declared", bytes(5, layer3, 2), 3, true, 5, 1},
      {"layer II", bytes(7, layer2, 3), 0, true, 7, 2},
      {"layer II is no MP3", bytes(7, layer2, 3), 3, false, 0, 0},
      {"one frame confirms nothing when declared", bytes(0, layer3, 1), 3, false, 0, 0},
      {"junk", std::vector<uint8_t>(64, 0xFF), 0, false, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    frameSink sink;
    ASSERT_NE(sink.openAudio(esOf(2, "MPEG Audio")), nullptr);
    const size_t at = sink.consumeUnframed(2, c.data, c.layer);
    const audioFrameProbe& p = sink.audio().at(2);
    EXPECT_EQ(p.ok, c.found);
    EXPECT_EQ(at, c.found ? c.offset : c.data.size());
    if (c.found) {
      EXPECT_EQ(p.mp3.layerID, c.layerID);
    }
  }
}

// A probe told to gather MPEG-4 Visual frames reads them once, when full or when the stream
// ends, whether or not a video object layer came first.
TEST(FrameSink, GatheredMPEG4VisualIsReadWhenFullOrAtTheEnd) {
  // A visual object sequence start code with its profile (Advanced Simple, level 5) and no VOL.
  const std::vector<uint8_t> sequence = {0x00, 0x00, 0x01, 0xB0, 0xF5, 0x00, 0x00};
  for (const bool fill : {false, true}) {
    SCOPED_TRACE(fill ? "full" : "at the end");
    frameSink sink;
    videoFrameProbe* v = sink.openVideo(esOf(0, "MPEG-4 Visual"));
    ASSERT_NE(v, nullptr);
    v->rules.mpeg4GatherBytes = 16;
    sink.consume(0, {.data = sequence});
    EXPECT_TRUE(sink.wants(0));
    if (fill) sink.consume(0, {.data = std::vector<uint8_t>(20, 0)});
    EXPECT_EQ(v->mpeg4Seen, fill);
    sink.finish();
    EXPECT_TRUE(v->mpeg4Seen);
    EXPECT_FALSE(sink.wants(0));
    EXPECT_EQ(v->mpeg4Data.size(), fill ? 16u : sequence.size());
    EXPECT_FALSE(v->mpeg4Visual.Profile.empty());
  }
  // Without the rule the probe waits for a video object layer.
  frameSink plain;
  videoFrameProbe* v = plain.openVideo(esOf(0, "MPEG-4 Visual"));
  plain.consume(0, {.data = sequence});
  plain.finish();
  EXPECT_FALSE(v->mpeg4Seen);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
