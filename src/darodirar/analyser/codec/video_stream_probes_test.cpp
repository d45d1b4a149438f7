#include "darodirar/analyser/codec/video_stream_probes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "darodirar/analyser/codec/codec_support_test.h"
#include "darodirar/analyser/codec/frame_sink.h"

namespace pomex::darodirar::analyser {
namespace {

using codectest::ProbeBytes;

// The bytes of data handed on in pieces of n (the last may be shorter).
void consumeInPieces(frameSink& sink, uint64_t id, const ProbeBytes& data, size_t n) {
  for (size_t at = 0; at < data.size(); at += n) {
    sink.consumeVideoStream(id, std::span(data).subspan(at, std::min(n, data.size() - at)));
  }
}

TEST(VideoStreamProbes, OpensTheProbeTheCodecIdNames) {
  frameSink sink;
  for (const char* c : {"MPEG Video", "AVC", "HEVC", "VC-1"}) EXPECT_TRUE(isStreamProbedVideoCodec(c)) << c;
  for (const char* c : {"MPEG-4 Visual", "VP9", "AC-3", ""}) EXPECT_FALSE(isStreamProbedVideoCodec(c)) << c;
  EXPECT_EQ(sink.openVideoStream({.id = 1, .codec = "MPEG-4 Visual"}), nullptr);
  EXPECT_EQ(sink.videoStream(1), nullptr);
  videoStreamProbe* p = sink.openVideoStream({.id = 2, .codec = "MPEG Video"});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->codec, videoStreamCodec::mpegVideo);
  // A later declaration of the same stream keeps the probe and reads the new codec.
  p->facts.width = 7;
  EXPECT_EQ(sink.openVideoStream({.id = 2, .codec = "AVC"}), p);
  EXPECT_EQ(p->codec, videoStreamCodec::avc);
  EXPECT_EQ(p->facts.width, 7u);
  // A codec no probe reads: the open probe stays, reading none.
  EXPECT_EQ(sink.openVideoStream({.id = 2, .codec = "MPEG-4 Visual"}), nullptr);
  ASSERT_EQ(sink.videoStream(2), p);
  EXPECT_EQ(p->codec, videoStreamCodec::none);
  sink.closeVideoStream(2);
  EXPECT_EQ(sink.videoStream(2), nullptr);
}

// MPEG-2 video cut anywhere gives the facts the whole stream gives; a new window starts the
// parser again, and the first window's facts stay.
TEST(VideoStreamProbes, MPEG2CutAnywhereAgreesWithTheWholeStream) {
  const ProbeBytes data =
      codectest::Encode("vsp_pal.m2v", {"-f", "lavfi", "-i", "testsrc=s=720x576:r=25:d=3", "-c:v", "mpeg2video", "-g",
                                        "12", "-bf", "2", "-aspect", "16:9", "-f", "mpeg2video"});
  const auto probe = codectest::Probe("vsp_pal.m2v");
  frameSink whole;
  ASSERT_NE(whole.openVideoStream({.id = 1, .codec = "MPEG Video"}), nullptr);
  whole.consumeVideoStream(1, data);
  videoStreamProbe& w = *whole.videoStream(1);
  whole.finishVideoStreamWindow(1, w.facts, false);
  ASSERT_TRUE(w.facts.hasMPEG2Info);
  EXPECT_EQ(w.facts.width, static_cast<uint64_t>(codectest::ProbeInt(probe, "width")));
  EXPECT_EQ(w.facts.height, static_cast<uint64_t>(codectest::ProbeInt(probe, "height")));
  EXPECT_DOUBLE_EQ(w.facts.videoFrameRate, 25);
  EXPECT_EQ(w.facts.mpeg2Info.AspectRatio, "16:9");
  // -g 12 with two B pictures between references.
  EXPECT_EQ(w.facts.mpeg2Info.GOPMDominant, 3);
  EXPECT_EQ(w.facts.mpeg2Info.GOPNDominant, 12);
  EXPECT_EQ(w.facts.mpeg2Info.GOPOpenClosed, "Open");
  for (size_t n : {size_t{1}, size_t{7}, size_t{184}}) {
    frameSink cut;
    cut.openVideoStream({.id = 1, .codec = "MPEG Video"});
    consumeInPieces(cut, 1, data, n);
    videoStreamProbe& c = *cut.videoStream(1);
    cut.finishVideoStreamWindow(1, c.facts, true);
    EXPECT_TRUE(c.facts.hasMPEG2Info) << n;
    EXPECT_EQ(c.facts.width, w.facts.width) << n;
    EXPECT_EQ(c.facts.height, w.facts.height) << n;
    EXPECT_EQ(c.facts.videoFrameRate, w.facts.videoFrameRate) << n;
    EXPECT_EQ(c.facts.mpeg2Info.AspectRatio, w.facts.mpeg2Info.AspectRatio) << n;
    EXPECT_EQ(c.facts.mpeg2Info.GOPM, w.facts.mpeg2Info.GOPM) << n;
    EXPECT_EQ(c.facts.mpeg2Info.GOPN, w.facts.mpeg2Info.GOPN) << n;
    EXPECT_EQ(c.facts.mpeg2Info.GOPMDominant, w.facts.mpeg2Info.GOPMDominant) << n;
    EXPECT_EQ(c.facts.mpeg2Info.GOPNDominant, w.facts.mpeg2Info.GOPNDominant) << n;
    EXPECT_EQ(c.facts.mpeg2Info.GOPOpenClosed, w.facts.mpeg2Info.GOPOpenClosed) << n;
    EXPECT_EQ(c.facts.mpeg2Info.BVOP, w.facts.mpeg2Info.BVOP) << n;
  }
  whole.dropStreamCarry(1);
  EXPECT_EQ(w.mpeg2, nullptr);
  // A window that holds nothing adds nothing; one that holds a stream leaves the first facts.
  whole.finishVideoStreamWindow(1, w.facts, true);
  const ProbeBytes other = codectest::Encode(
      "vsp_small.m2v", {"-f", "lavfi", "-i", "testsrc=s=352x288:r=25:d=1", "-c:v", "mpeg2video", "-f", "mpeg2video"});
  whole.consumeVideoStream(1, other);
  whole.finishVideoStreamWindow(1, w.facts, true);
  EXPECT_EQ(w.facts.width, 720u);
  EXPECT_EQ(w.facts.mpeg2Info.Width, 720u);
}

// AVC and HEVC by whole PES payloads: the parameter sets, the encoder's settings and what they
// say of the GOP; the facts may live in the container's record.
TEST(VideoStreamProbes, AVCAndHEVCUnitsGiveParameterSetsAndEncoder) {
  struct Case {
    const char* name;
    const char* codec;
    std::vector<std::string> args;
    const char* library;
  };
  const Case cases[] = {
      {"vsp_avc.ts",
       "AVC",
       {"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=6", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-bf",
        "2", "-f", "mpegts"},
       "x264"},
      {"vsp_hevc.ts",
       "HEVC",
       {"-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=1", "-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
        "log-level=none", "-f", "mpegts"},
       "x265"},
  };
  for (const Case& c : cases) {
    const std::vector<ProbeBytes> units = codectest::TSPayloads(codectest::Encode(c.name, c.args), 0xE0);
    ASSERT_FALSE(units.empty()) << c.name;
    frameSink sink;
    ASSERT_NE(sink.openVideoStream({.id = 0x100, .codec = c.codec}), nullptr) << c.name;
    videoStreamFacts record;
    sink.consumeVideoUnitStart(0x100, record, units.front());
    for (const ProbeBytes& u : units) sink.consumeVideoUnit(0x100, record, u);
    EXPECT_EQ(sink.videoStream(0x100)->facts.width, 0u) << "the record holds the facts";
    EXPECT_EQ(record.width, 320u) << c.name;
    EXPECT_EQ(record.height, 240u) << c.name;
    EXPECT_DOUBLE_EQ(record.videoFrameRate, 25) << c.name;
    EXPECT_TRUE(record.hasVideoFields) << c.name;
    EXPECT_TRUE(record.writingLibrary.starts_with(c.library)) << c.name << ": " << record.writingLibrary;
    EXPECT_FALSE(record.encoding.empty()) << c.name;
    if (std::string_view(c.codec) == "AVC") {
      EXPECT_TRUE(record.hasH264SPS);
      // The picture types of the stream tell the GOP, as the x264 settings do.
      EXPECT_EQ(record.h264GOPN, 25);
      EXPECT_EQ(record.h264GOPM, 3);
    } else {
      EXPECT_TRUE(record.hasHEVCSPS);
      EXPECT_EQ(record.hevcSPS.Width, 320u);
    }
  }
}

// A stream read whole under an MPEG video id: AVC proves itself only where the rules let AVC
// travel there and its pictures reach the minimum side; a sequence header proves MPEG-2 video.
TEST(VideoStreamProbes, WholeStreamUnderAnMPEGVideoIdFollowsItsRules) {
  const ProbeBytes avc = codectest::Encode(
      "vsp_whole_96.h264",
      {"-f", "lavfi", "-i", "testsrc=s=96x96:r=25:d=1", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "h264"});
  const ProbeBytes mpeg2 = codectest::Encode(
      "vsp_whole.m2v", {"-f", "lavfi", "-i", "testsrc=s=352x288:r=25:d=1", "-c:v", "mpeg2video", "-f", "mpeg2video"});
  struct Case {
    const char* name;
    const ProbeBytes& data;
    bool avcUnderMPEGVideo;
    uint64_t minSide;
    bool wantAVC;
    bool wantMPEG2;
  };
  const Case cases[] = {
      {"AVC at the minimum side", avc, true, 96, true, false},
      {"AVC under the minimum side", avc, true, 97, false, false},
      {"AVC where the rules do not look for it", avc, false, 64, false, false},
      {"MPEG-2 video", mpeg2, true, 64, false, true},
  };
  for (const Case& c : cases) {
    videoStreamProbe p;
    p.codec = videoStreamCodec::mpegVideo;
    p.rules.avcUnderMPEGVideo = c.avcUnderMPEGVideo;
    p.rules.avcMinPictureSide = c.minSide;
    for (size_t at = 0; at < c.data.size(); at += 2048) {
      probeWholeVideoStream(p, p.facts, std::span(c.data).subspan(at, std::min<size_t>(2048, c.data.size() - at)));
    }
    ASSERT_NE(p.whole, nullptr) << c.name;
    EXPECT_EQ(p.whole->provedAVC, c.wantAVC) << c.name;
    EXPECT_EQ(p.facts.hasVideoFields, c.wantAVC) << c.name;
    EXPECT_EQ(p.whole->provedMPEG2, c.wantMPEG2) << c.name;
    if (c.wantAVC) {
      EXPECT_EQ(p.facts.width, 96u) << c.name;
      EXPECT_EQ(p.whole->avcConfig.profile, "High") << c.name;
    }
  }
}

// Read whole, a new window keeps the MPEG-2 parser and its sequence facts but not its carry.
TEST(VideoStreamProbes, WholeStreamKeepsTheParserAcrossWindows) {
  const ProbeBytes data = codectest::Encode(
      "vsp_whole.m2v", {"-f", "lavfi", "-i", "testsrc=s=352x288:r=25:d=1", "-c:v", "mpeg2video", "-f", "mpeg2video"});
  videoStreamProbe p;
  p.codec = videoStreamCodec::mpegVideo;
  p.rules.mpeg2WholeStream = true;
  probeWholeVideoStream(p, p.facts, std::span(data).first(data.size() - 1));
  ASSERT_NE(p.mpeg2, nullptr);
  const int pictures = p.mpeg2->pictureCount;
  dropVideoStreamCarry(p);
  ASSERT_NE(p.mpeg2, nullptr);
  EXPECT_TRUE(p.mpeg2->sequenceFactsFrozen);
  EXPECT_TRUE(p.mpeg2->carry.empty());
  EXPECT_EQ(p.mpeg2->pictureCount, pictures);
  EXPECT_EQ(p.mpeg2->info.Width, 352u);
  EXPECT_TRUE(p.whole->provedMPEG2);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
