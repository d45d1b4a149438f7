// A track as the frame sink sees it: its elementary-stream record, and which tracks have their
// samples read.
#include "darodirar/analyser/container/mp4/mp4_frames.h"

#include <gtest/gtest.h>

namespace pomex::darodirar::analyser {
namespace {

TEST(Mp4Frames, TrackBecomesAnElementaryStream) {
  MP4Track t;
  t.Kind = "Video";
  t.Format = "HEVC";
  t.hevcNALLengthSize = 4;
  t.avcNALLengthSize = 2;
  t.codecConfig = {1, 2, 3};
  t.Timescale = 24000;
  t.SampleDelta = 1001;
  const elementaryStream es = mp4ElementaryStream(t, 3);
  EXPECT_EQ(es.id, 3u);
  EXPECT_EQ(es.codec, "HEVC");
  EXPECT_EQ(es.nalLengthSize, 4);
  EXPECT_EQ(es.config, t.codecConfig);
  EXPECT_EQ(es.timing.frameDurationNs, 41708333);
  t.Format = "AVC";
  EXPECT_EQ(mp4ElementaryStream(t, 3).nalLengthSize, 2);
  // Deltas that vary declare no frame duration.
  t.VariableDeltas = true;
  EXPECT_EQ(mp4ElementaryStream(t, 3).timing.frameDurationNs, 0);
}

TEST(Mp4Frames, OnlyLengthPrefixedAVCAndHEVCTracksAreRead) {
  MP4Track t;
  t.Kind = "Video";
  t.Format = "AVC";
  frameSink sink;
  EXPECT_EQ(feedMP4VideoTrack(nullptr, t, 0, sink), nullptr);  // no length prefixes
  t.avcNALLengthSize = 4;
  const videoFrameProbe* p = feedMP4VideoTrack(nullptr, t, 0, sink);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->rules.x264LastOfFrames, 2);
  EXPECT_FALSE(p->rules.hevcNeedsHDR10Plus);
  t.Format = "MPEG-4 Visual";
  EXPECT_EQ(feedMP4VideoTrack(nullptr, t, 1, sink), nullptr);
  t.Format = "HEVC";
  t.hevcNALLengthSize = 4;
  t.Kind = "Audio";
  EXPECT_EQ(feedMP4VideoTrack(nullptr, t, 2, sink), nullptr);
  t.Kind = "Video";
  t.hevcSEI.maxCLL = 1000;
  p = feedMP4VideoTrack(nullptr, t, 3, sink);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->hdrInfo.maxCLL, 1000u);  // the configuration record's SEI facts come first
}

}  // namespace
}  // namespace pomex::darodirar::analyser
