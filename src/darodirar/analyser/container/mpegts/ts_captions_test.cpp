/*
 * Feeds hand-built MPEG-2 video bytes to the caption scanner and checks both the state it leaves
 * in the stream record and the Text streams built from it. Each picture is a picture header
 * followed by user data, and the PTS is also added to the record by hand, because these tests
 * bypass the demultiplexer. The remaining cases cover padding without captions, user data that
 * never ends, and XDS title clean-up.
 */
#include "darodirar/analyser/container/mpegts/ts_captions.h"

#include <gtest/gtest.h>

#include "darodirar/analyser/report/seed_editing.h"

namespace pomex::darodirar::analyser::mpegts {
namespace {

// One picture of MPEG-2 video with a GA94 user-data block of cc_data triples.
void appendCaptionPicture(std::vector<uint8_t>& es, uint16_t temporal, int type,
                          const std::vector<std::array<uint8_t, 3>>& triples) {
  // The 10-bit temporal reference is split over two bytes, its low two bits sharing the second
  // with the picture type: temporal 5 and type 2 give 0x01 and 0x50.
  es.insert(es.end(), {0x00, 0x00, 0x01, 0x00, static_cast<uint8_t>(temporal >> 2),
                       static_cast<uint8_t>((temporal & 3) << 6 | type << 3), 0xFF, 0xF8});
  // The triple count goes into the low five bits beside the flag 0x40, so one picture can carry at
  // most 31 triples.
  es.insert(es.end(),
            {0x00, 0x00, 0x01, 0xB2, 'G', 'A', '9', '4', 0x03, static_cast<uint8_t>(0x40 | triples.size()), 0xFF});
  for (const auto& t : triples) es.insert(es.end(), t.begin(), t.end());
  es.push_back(0xFF);
}

tsStream captionVideo() {
  tsStream s;
  s.pid = 481;
  s.programNumber = 1;
  s.kind = "Video";
  s.format = "MPEG Video";
  s.hasMPEG2Info = true;
  s.mpeg2Info.FrameRateNumer = 30000;
  s.mpeg2Info.FrameRateDenom = 1001;
  return s;
}

TEST(TSCaptions, PopOnCaptionAndDTVCCServiceBecomeTextStreams) {
  tsStream s = captionVideo();
  // Field 1: RCL twice, "Hi", EOC twice; DTVCC: one packet holding a block of service 1.
  const std::vector<std::vector<std::array<uint8_t, 3>>> pictures = {
      {{0xFC, 0x14, 0x20}, {0xFF, 0x02, 0x21}, {0xFE, 0x41, 0x00}},
      {{0xFC, 0x14, 0x20}},
      {{0xFC, 'H', 'i'}},
      {{0xFC, 0x14, 0x2F}},
      {{0xFC, 0x14, 0x2F}},
      {{0xFC, 0x80, 0x80}},
  };
  uint64_t pts = 900000;
  for (size_t i = 0; i < pictures.size(); ++i) {
    std::vector<uint8_t> es;
    appendCaptionPicture(es, static_cast<uint16_t>(i), i == 0 ? 1 : 2, pictures[i]);
    consumeMPEG2CaptionsTS(s, es, pts, true);
    s.pts.add(pts);
    // 3003 ticks of the 90 kHz clock are one frame at 30000/1001 fps.
    pts += 3003;
  }
  // A GOP start code is followed at once by a picture start code, which makes the seventh picture
  // counted below.
  const std::vector<uint8_t> gop = {0x00, 0x00, 0x01, 0xB8, 0x00, 0x00, 0x01, 0x00};
  consumeMPEG2CaptionsTS(s, gop, pts, true);
  EXPECT_EQ(s.videoFrameCount, 7);
  EXPECT_TRUE(s.ccOdd.found);
  EXPECT_EQ(s.ccOdd.firstType, "PopOn");
  EXPECT_TRUE(s.ccOdd.commandDuplicated);
  ASSERT_TRUE(s.dtvccServices.has_value());
  EXPECT_EQ(*s.dtvccServices, (std::set<int>{1}));
  EXPECT_TRUE(hasValidCEA608(s));

  std::vector<Stream> streams;
  appendTSCaptionStreams(streams, s);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(canonicalSeedValue(streams[0], "Format").value_or(""), "EIA-608");
  EXPECT_EQ(canonicalSeedValue(streams[0], "ID").value_or(""), "481-CC1");
  EXPECT_EQ(canonicalSeedValue(streams[0], "FirstDisplay_Type").value_or(""), "PopOn");
  EXPECT_EQ(canonicalSeedValue(streams[0], "Lines_Count").value_or(""), "0");
  // The transport stream's own caption fields.
  EXPECT_EQ(canonicalSeedValue(streams[0], "MuxingMode").value_or(""), "A/53 / DTVCC Transport");
  EXPECT_EQ(canonicalSeedValue(streams[0], "StreamOrder").value_or(""), "0-0");
  EXPECT_EQ(canonicalSeedValue(streams[0], "Delay_Source").value_or(""), "Container");
  for (const Field& f : streams[0].Fields) EXPECT_NE(f.Name, "Caption service name");
  EXPECT_EQ(canonicalSeedValue(streams[1], "Format").value_or(""), "EIA-708");
  EXPECT_EQ(canonicalSeedValue(streams[1], "ID").value_or(""), "481-1");
  EXPECT_TRUE(hasTSCaptionStreamForPID(streams, 481));
  // 48 is a leading part of the text 481, so a match on the start of the ID would wrongly succeed
  // here.
  EXPECT_FALSE(hasTSCaptionStreamForPID(streams, 48));
}

TEST(TSCaptions, NoEvidenceNoStreams) {
  tsStream s = captionVideo();
  std::vector<uint8_t> es;
  // 0x80 0x80 is a null pair with odd parity: field 1 has data, but no command or text.
  appendCaptionPicture(es, 0, 1, {{0xFC, 0x80, 0x80}});
  es.insert(es.end(), {0x00, 0x00, 0x01, 0xB8, 0x00});
  consumeMPEG2CaptionsTS(s, es, 90000, true);
  s.pts.add(90000);
  s.pts.add(900000);
  std::vector<Stream> streams;
  appendTSCaptionStreams(streams, s);
  EXPECT_TRUE(streams.empty());
  EXPECT_TRUE(s.ccOdd.found);  // seen, but without a command or a display
}

TEST(TSCaptions, UnterminatedUserDataIsDropped) {
  tsStream s = captionVideo();
  std::vector<uint8_t> open = {0x00, 0x00, 0x01, 0xB2};
  consumeMPEG2CaptionsTS(s, open, 0, false);
  const std::vector<uint8_t> filler(16 * 1024, 0x55);
  // Sixteen fillers of 16 KiB offer 256 KiB to a block that has no end, far over the 80 KiB the
  // carry may hold.
  for (int i = 0; i < 16; ++i) consumeMPEG2CaptionsTS(s, filler, 0, false);
  EXPECT_LE(s.videoCCCarry.size(), 80u * 1024);
}

TEST(TSCaptions, XDSTitleClean) {
  EXPECT_EQ(normalizeXDSTitle("  The   Movie \x01 "), "The Movie");
  EXPECT_EQ(normalizeXDSTitle("abc"), "");
  EXPECT_EQ(normalizeXDSTitle("12345 ab"), "");
}

}  // namespace
}  // namespace pomex::darodirar::analyser::mpegts
