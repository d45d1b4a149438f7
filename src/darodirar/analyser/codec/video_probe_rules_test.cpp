// The per-container reading rules of the video frame probes: when an HEVC probe is done and
// which x264 SEI an AVC probe takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "darodirar/analyser/codec/frame_sink.h"

namespace pomex::darodirar::analyser {
namespace {

// One length-prefixed (4 bytes) SEI NAL unit with an x264 user-data message naming the build.
std::vector<uint8_t> x264SEIUnit(int build) {
  const std::string text = "x264 - core " + std::to_string(build) + " - H.264/MPEG-4 AVC codec - options: cabac=1";
  std::vector<uint8_t> nal = {0x06, 0x05, static_cast<uint8_t>(16 + text.size())};
  nal.insert(nal.end(), 16, 0x11);  // the UUID
  nal.insert(nal.end(), text.begin(), text.end());
  nal.push_back(0x80);
  std::vector<uint8_t> out = {0, 0, 0, static_cast<uint8_t>(nal.size())};
  out.insert(out.end(), nal.begin(), nal.end());
  return out;
}

std::vector<uint8_t> frameOf(std::initializer_list<int> builds) {
  std::vector<uint8_t> out;
  for (int b : builds) {
    const std::vector<uint8_t> unit = x264SEIUnit(b);
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

elementaryStream avcStream() {
  elementaryStream es;
  es.id = 1;
  es.codec = "AVC";
  es.nalLengthSize = 4;
  return es;
}

TEST(VideoProbeRules, X264TextIsTheFirstFoundOrTheLastOfTheFirstFrames) {
  const std::vector<std::vector<uint8_t>> frames = {frameOf({150, 152}), frameOf({157}), frameOf({164})};
  struct row {
    const char* name;
    int64_t lastOfFrames;
    const char* library;
  };
  for (const row& r : {row{"first found", 0, "x264 core 150"}, row{"last of one frame", 1, "x264 core 152"},
                       row{"last of two frames", 2, "x264 core 157"}, row{"last of three", 3, "x264 core 164"}}) {
    SCOPED_TRACE(r.name);
    frameSink sink;
    videoFrameProbe* p = sink.openVideo(avcStream());
    ASSERT_NE(p, nullptr);
    p->rules.x264LastOfFrames = r.lastOfFrames;
    for (const auto& f : frames) sink.consume(1, {.data = f});
    EXPECT_EQ(p->writingLib, r.library);
  }
}

TEST(VideoProbeRules, GatheredBytesCanEndTheProbe) {
  frameSink sink;
  videoFrameProbe* p = sink.openVideo(avcStream());
  ASSERT_NE(p, nullptr);
  p->rules.avcGatherBytes = 8;
  p->avcAnnexB = {0, 0, 0, 1, 0x67, 0x64};  // parameter sets put first by the container
  const std::vector<uint8_t> frame = frameOf({164});
  sink.consume(1, {.data = frame});
  EXPECT_EQ(p->avcAnnexB.size(), 8u);  // capped
  EXPECT_TRUE(sink.wants(1));          // by default a full buffer only stops the gathering
  p->rules.stopWhenGathered = true;
  sink.consume(1, {.data = frame});
  EXPECT_FALSE(sink.wants(1));
}

TEST(VideoProbeRules, HEVCProbeIsDoneWithOrWithoutHDR10Plus) {
  elementaryStream es;
  es.id = 2;
  es.codec = "HEVC";
  es.nalLengthSize = 4;
  frameSink sink;
  videoFrameProbe* p = sink.openVideo(es);
  ASSERT_NE(p, nullptr);
  // The configuration record said all but HDR10+.
  p->hdrInfo.hasMastering = true;
  p->hdrInfo.maxCLL = 1000;
  p->hdrInfo.maxFALL = 400;
  p->hdrInfo.x265Seen = true;
  EXPECT_TRUE(sink.wants(2));
  p->rules.hevcNeedsHDR10Plus = false;
  EXPECT_FALSE(sink.wants(2));
  // The first frame may still restate what the record said.
  p->rules.firstFrameAlways = true;
  EXPECT_TRUE(sink.wants(2));
  const std::vector<uint8_t> frame = {0, 0, 0, 2, 0x26, 0x01};
  sink.consume(2, {.data = frame});
  EXPECT_EQ(p->framesRead, 1);
  EXPECT_FALSE(sink.wants(2));
}

}  // namespace
}  // namespace pomex::darodirar::analyser
