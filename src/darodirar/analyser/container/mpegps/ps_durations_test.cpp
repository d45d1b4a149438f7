#include "darodirar/analyser/container/mpegps/ps_durations.h"

#include <gtest/gtest.h>

#include "darodirar/analyser/report/structured_node.h"

namespace pomex::darodirar::analyser::mpegps {
namespace {

ptsTracker psdTracker(std::initializer_list<uint64_t> values) {
  ptsTracker t;
  for (uint64_t v : values) t.add(v);
  return t;
}

TEST(PSDurations, PTSSpanByReadMode) {
  EXPECT_EQ(ptsDurationPS(ptsTracker{}, {}), 0);
  // 0 to 10 s, a jump back to 1 s, then on to 3 s.
  const ptsTracker t = psdTracker({0, 900000, 90000, 270000});
  // A VOB's titles each start their clock again: the file runs for both segments.
  mpegPSOptions vob;
  vob.vob = true;
  EXPECT_DOUBLE_EQ(ptsDurationPS(t, vob), 12);
  vob.parseSpeed = 1;
  EXPECT_DOUBLE_EQ(ptsDurationPS(t, vob), 12);
  mpegPSOptions half;
  half.parseSpeed = 0.5;
  EXPECT_DOUBLE_EQ(ptsDurationPS(t, half), 12);
  mpegPSOptions full;
  full.parseSpeed = 1;
  EXPECT_DOUBLE_EQ(ptsDurationPS(t, full), 10);
}

TEST(PSDurations, FrameClockNeedsALaterWindow) {
  psStream s;
  s.pts = psdTracker({90000, 180000});
  s.clockHasPTS = true;
  s.clockPTS = 180000;
  s.audioFrames = 10;
  s.clockAudioStart = 5;
  mpegPSOptions o;
  EXPECT_FALSE(sampledFrameClockDurationPS(&s, o, 1536, 48000, false).ok);
  o.sampled = true;
  EXPECT_FALSE(sampledFrameClockDurationPS(&s, o, 1536, 48000, false).ok);  // section 0
  s.sampleSection = 1;
  // 48 kHz AC-3 frames last a whole 2,880 ticks: all five count.
  psClockDuration c = sampledFrameClockDurationPS(&s, o, 1536, 48000, false);
  ASSERT_TRUE(c.ok);
  EXPECT_DOUBLE_EQ(c.seconds, 1 + 5 * 1536 / 48000.0);
  // 1152 samples at 44.1 kHz are no whole number of ticks: one frame fewer.
  c = sampledFrameClockDurationPS(&s, o, 1152, 44100, false);
  ASSERT_TRUE(c.ok);
  EXPECT_DOUBLE_EQ(c.seconds, 1 + 4 * 1152 / 44100.0);
  EXPECT_FALSE(sampledFrameClockDurationPS(nullptr, o, 1, 25, true).ok);
}

// Two titles in one VOB: 40 s of 25 fps video from 0.5 s, then the clock starts again at
// 0.54 s for 24 s more, the later window ending on the last of the 1,600 pictures.
TEST(PSDurations, FrameClockFollowsEachRestart) {
  psStream s;
  s.kind = "Video";
  psStreamParser parser;
  parser.recordPTS(s, 45000);
  for (int64_t f = 1; f < 1000; ++f) {
    s.videoFrameCount = f;
    parser.recordPTS(s, 45000 + uint64_t(f) * 3600);
  }
  s.videoFrameCount = 1000;
  parser.recordPTS(s, 48600);  // the second title
  s.videoFrameCount = 1001;
  parser.beginSection();
  for (int64_t f = 1200; f < 1600; ++f) {
    parser.recordPTS(s, 48600 + uint64_t(f - 1000) * 3600);
    s.videoFrameCount = f + 1;
  }
  mpegPSOptions o;
  o.vob = true;
  o.sampled = true;
  ASSERT_EQ(s.pts.resets, 1);
  EXPECT_FALSE(s.ptsRestartUnread);
  psClockDuration c = sampledFrameClockDurationPS(&s, o, 1, 25, true);
  ASSERT_TRUE(c.ok);
  EXPECT_NEAR(c.seconds, 64, 1e-9);
  // The same restart in the part between the windows: no window measures that part.
  psStreamParser gapParser;
  psStream& gap = gapParser.streams[0xE0];
  gap.kind = "Video";
  for (int64_t f = 0; f < 500; ++f) {
    gapParser.recordPTS(gap, 45000 + uint64_t(f) * 3600);
    gap.videoFrameCount = f + 1;
  }
  gapParser.beginSection();
  for (int64_t f = 1200; f < 1600; ++f) {
    gapParser.recordPTS(gap, 48600 + uint64_t(f - 1000) * 3600);
    gap.videoFrameCount = f + 1;
  }
  EXPECT_TRUE(gap.ptsRestartUnread);
  EXPECT_TRUE(gapParser.restartUnread());
  EXPECT_FALSE(sampledFrameClockDurationPS(&gap, o, 1, 25, true).ok);
  // A clock that went on forward, too little for the bytes skipped at the DVD rate, restarted
  // in them too: 20 MB need about 16 s.
  for (const auto& [seconds, restarted] : {std::pair{1.0, true}, {15.0, true}, {17.0, false}, {60.0, false}}) {
    SCOPED_TRACE(seconds);
    psStreamParser p;
    psStream& v = p.streams[0xE0];
    p.recordPTS(v, 45000);
    p.beginSection(20'000'000, kPSDVDMaxMuxRate);
    p.recordPTS(v, 45000 + uint64_t(seconds * 90000));
    EXPECT_EQ(v.ptsRestartUnread, restarted);
  }
}

// Packs' clocks only rise within one program: one that goes back starts the program again,
// however little, and every stream's next time stamp opens a new segment. Between windows a
// clock behind the last one, or ahead by less than the skipped bytes take at the DVD rate,
// hides a restart; a clock that never moved says nothing.
TEST(PSDurations, PackClocksMarkEveryRestart) {
  // One second a program, each clock from 0.5 s: the time stamps go back 0.96 s, short of a
  // tracker's jump.
  psStreamParser p;
  psStream& v = p.streams[0xE0];
  v.kind = "Video";
  for (int program = 0; program < 3; ++program) {
    for (int f = 0; f < 25; ++f) {
      p.recordSCR(uint64_t(f) * 3600);
      p.recordPTS(v, 45000 + uint64_t(f) * 3600);
      v.videoFrameCount += 1;
    }
  }
  EXPECT_EQ(p.clockRestarts, 2);
  EXPECT_EQ(v.pts.resets, 2);
  EXPECT_EQ(p.videoPTS.resets, 2);
  EXPECT_EQ(p.anyPTS.resets, 2);
  EXPECT_EQ(v.closedSegmentVideoFrames, 2u);
  EXPECT_NEAR(v.pts.durationTotal() + double(v.closedSegmentVideoFrames) / 25, 3 * 0.96 + 2 * 0.04, 1e-9);
  EXPECT_FALSE(p.restartUnread());

  struct Case {
    const char* name;
    uint64_t headSCR, tailSCR;  // the last pack of the head, the first of the tail, in ticks
    bool unread;
  } cases[] = {
      {"behind", 90000 * 10, 90000 * 2, true},
      {"ahead too little for 20 MB", 90000 * 10, 90000 * 20, true},
      {"ahead by what 20 MB take", 90000 * 10, 90000 * 27, false},
      {"a clock that never moved", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    psStreamParser w;
    w.recordSCR(0);
    w.recordSCR(c.headSCR);
    w.beginSection(20'000'000, kPSDVDMaxMuxRate);
    w.recordSCR(c.tailSCR);
    w.recordSCR(c.tailSCR + 3600);
    EXPECT_EQ(w.restartUnread(), c.unread);
    EXPECT_EQ(w.clockRestarts, 0);
  }
  // Contiguous sections (the files of a set): a clock that goes back there restarts in what was
  // read.
  psStreamParser set;
  set.recordSCR(90000 * 10);
  set.beginSection();
  set.recordSCR(0);
  EXPECT_FALSE(set.restartUnread());
  EXPECT_EQ(set.clockRestarts, 1);
}

psStream psdLayer2(uint64_t frames, double ptsSpan) {
  psStream s;
  s.kind = "Audio";
  s.mpegAudioLayer = 2;
  s.mpegAudioVersion = 3;
  s.audioRate = 48000;
  s.audioFrames = frames;
  s.pts = psdTracker({0, static_cast<uint64_t>(ptsSpan * 90000)});
  return s;
}

TEST(PSDurations, MPEGAudioPrefersTheFrameCountBeyondHalfAFrame) {
  mpegPSOptions o;
  o.parseSpeed = 1;
  // 1000 frames of 24 ms: 24 s by count.
  const psStream near = psdLayer2(1000, 23.995);
  const psStream short_ = psdLayer2(1000, 23.976);
  EXPECT_DOUBLE_EQ(audioDurationPS(&near, o), 23.995);
  EXPECT_DOUBLE_EQ(audioDurationPS(&short_, o), 24);
  EXPECT_EQ(audioDurationPS(nullptr, o), 0);
}

TEST(PSDurations, TerminalSyncLoss) {
  psStream s = psdLayer2(200, 4.776);
  s.programEndSeen = true;
  s.terminalTracked = true;
  s.terminalBytes = {0};
  ASSERT_TRUE(hasTerminalMPEGAudioSyncLoss(&s));
  mpegPSOptions o;
  o.parseSpeed = 1;
  // 200 frames by count, 57 frames less plus 2.5 ms.
  EXPECT_NEAR(audioDurationPS(&s, o), 4.8 - 57 * 0.024 + 0.0025, 1e-9);
  const std::optional<structuredNode> extra = mpegAudioConformanceExtra(&s, 1000, 3.4345);
  ASSERT_TRUE(extra.has_value());
  EXPECT_EQ(renderStructuredNode(*extra),
            R"x({"ConformanceInfos":[{"MPEGAudio":[{"GeneralCompliance":"Bitstream synchronisation is lost, )x"
            R"x(zeroed bytes at the end (count 1 0.1000000%, time 00:00:04.776, offset 0x3E7)"}]}]})x");
  s.terminalBytes = {0, 0};
  EXPECT_FALSE(hasTerminalMPEGAudioSyncLoss(&s));
  EXPECT_FALSE(mpegAudioConformanceExtra(&s, 1000, 3.4).has_value());
}

TEST(PSDurations, ClockText) {
  EXPECT_EQ(formatMPEGPSClock(3725.0125), "01:02:05.013");
  EXPECT_EQ(formatMPEGPSClock(0.0004), "00:00:00.000");
}

TEST(PSDurations, StreamSizeEstimates) {
  psStream ac3;
  ac3.kind = "Audio";
  ac3.bytes = 1000;
  ac3.hasAC3 = true;
  ac3.ac3.bitRateKbps = 448;
  ac3.pts = psdTracker({0, 900000});
  mpegPSOptions o;
  o.sampled = true;
  o.parseSpeed = 1;
  EXPECT_EQ(estimatedMPEGPSStreamBytes(&ac3, 1 << 30, o), 560000);
  ac3.pts = psdTracker({0, 900045});  // 10.0005 s, rounded to 10.001 s first
  EXPECT_EQ(estimatedMPEGPSStreamBytes(&ac3, 1 << 30, o), 560056);
  psStream video;
  video.kind = "Video";
  video.bytes = 4'000'000;
  o.scannedBytes = 16'777'216;
  EXPECT_EQ(estimatedMPEGPSStreamBytes(&video, 1'677'721'600, o), 400'000'000);
  o.sampled = false;
  EXPECT_EQ(estimatedMPEGPSStreamBytes(&video, 1'677'721'600, o), 4'000'000);
  EXPECT_EQ(estimatedMPEGPSStreamBytes(nullptr, 1, o), 0);
}

TEST(PSDurations, DelayAgainstVideo) {
  const ptsTracker audio = psdTracker({90045});
  const ptsTracker video = psdTracker({90000});
  psDelay d = delayRelativeToVideoMs(audio, 25, video, false);
  ASSERT_TRUE(d.ok);
  EXPECT_DOUBLE_EQ(d.ms, 1);
  d = delayRelativeToVideoMs(audio, 25, video, true);
  EXPECT_DOUBLE_EQ(d.ms, -119);
  EXPECT_FALSE(delayRelativeToVideoMs(ptsTracker{}, 25, video, false).ok);
}

TEST(PSDurations, SharedTexts) {
  EXPECT_EQ(formatAudioFrameRate(31.25, 1536), "31.250 FPS (1536 SPF)");
  EXPECT_EQ(formatAudioFrameRate(48000.0 / 1152, 1152), "41.667 FPS (1152 SPF)");
  EXPECT_EQ(formatAudioFrameRate(46.875, 1024), "46.875 FPS (1024 SPF)");
  EXPECT_EQ(formatAudioFrameRate(31.25, 0), "");
  EXPECT_EQ(formatAudioFrameRate(0, 1536), "");
  const std::vector<std::pair<int64_t, std::string>> delays = {
      {0, "0 ms"},        {40, "40 ms"},        {-40, "-40 ms"},        {999, "999 ms"},
      {1000, "1 s 0 ms"}, {1500, "1 s 500 ms"}, {-61000, "-1 min 1 s"}, {3'723'000, "1 h 2 min 3 s"}};
  for (const auto& [ms, want] : delays) EXPECT_EQ(formatDelayMs(ms), want) << ms;
}

}  // namespace
}  // namespace pomex::darodirar::analyser::mpegps
