/*
 * Builds HEVC SPS units bit by bit from named values and checks what the parser reads back.
 * hevcSPSUnit writes the syntax in the standard's order, so a parser that miscounts one
 * conditional field reads what lies behind it from the wrong bit; the colour codes and frame rate
 * sit near the end and show such a slip. Most tests change a few defaults, encode, parse and
 * compare. One drives the short-term set reader directly on a shared bit reader, and one feeds
 * Annex B streams to parseHEVCAnnexBMeta.
 */
#include "darodirar/analyser/codec/hevc_sps.h"

#include <gtest/gtest.h>

#include <optional>

#include "darodirar/analyser/codec/hevc_config.h"
#include "testing/video_bits.h"

namespace pomex::darodirar::analyser {
namespace {

using namespace testing::videotest;

// The defaults describe a 10-bit 4:2:0 picture shown as 1920x1080 at 60000/1001 frames per second,
// so a test sets just the values it varies.
struct HEVCSPSTestParams {
  uint64_t max_sub_layers_minus1 = 0;
  uint64_t tier = 0;
  uint64_t profile = 2;
  uint64_t level = 120;
  uint64_t chroma_format_idc = 1;
  uint64_t width = 1920, height = 1088;
  bool window = true;
  // Offsets count chroma units: in 4:2:0 one vertical unit is two luma rows, so bottom 4 cuts 8
  // rows and 1088 becomes 1080.
  uint64_t left = 0, right = 0, top = 0, bottom = 4;
  uint64_t bit_depth_minus8 = 2;
  std::optional<uint64_t> chroma_bit_depth_minus8;  // the luma depth when absent
  bool scaling_list = false;
  bool pcm = false;
  // Each set: explicit (negative, positive) pictures, or predicted from the one before.
  struct RPS {
    bool predicted = false;
    uint64_t negative = 0, positive = 0;
  };
  // The first set must not be predicted: its prediction flag is not written, and a reader takes it
  // for an explicit one.
  std::vector<RPS> sets = {{false, 2, 1}, {true}};
  uint64_t long_term = 0;
  bool vui = true;
  bool video_signal = true;
  bool full_range = false;
  bool colour_description = true;
  uint64_t primaries = 9, transfer = 16, matrix = 9;
  std::optional<uint64_t> chroma_loc = 2;
  bool default_display_window = true;
  bool timing = true;
  uint64_t num_units = 1001, time_scale = 60000;
  bool hrd = false;
};

Bytes hevcSPSUnit(const HEVCSPSTestParams& p) {
  BitWriter w;
  w.Bits(4, 0).Bits(3, p.max_sub_layers_minus1).Flag(true);
  // profile_tier_level
  w.Bits(2, 0).Bits(1, p.tier).Bits(5, p.profile).Bits(32, 0x60000000).Bits(48, 0x900000000000).Bits(8, p.level);
  // Each sub-layer below the top has a profile flag and a level flag, and when there are such
  // sub-layers the list is padded to eight pairs. With 2 of them, 2 pairs and 6 empty ones make 16
  // bits.
  for (uint64_t i = 0; i < p.max_sub_layers_minus1; ++i) w.Flag(true).Flag(true);
  if (p.max_sub_layers_minus1 > 0) {
    for (uint64_t i = p.max_sub_layers_minus1; i < 8; ++i) w.Bits(2, 0);
  }
  // Both flags were set, so each sub-layer carries 88 profile bits and an 8-bit level.
  for (uint64_t i = 0; i < p.max_sub_layers_minus1; ++i) w.Bits(88, 0).Bits(8, 90);
  w.UE(0).UE(p.chroma_format_idc);
  if (p.chroma_format_idc == 3) w.Flag(false);
  w.UE(p.width).UE(p.height).Flag(p.window);
  if (p.window) w.UE(p.left).UE(p.right).UE(p.top).UE(p.bottom);
  // The closing 4 makes picture order counts 4 + 4 = 8 bits wide, which fixes the width of the
  // long-term entries below.
  w.UE(p.bit_depth_minus8).UE(p.chroma_bit_depth_minus8.value_or(p.bit_depth_minus8)).UE(4);
  w.Flag(true);
  // The flag before asks for one triple per sub-layer, the top one included, hence <=.
  for (uint64_t i = 0; i <= p.max_sub_layers_minus1; ++i) w.UE(4).UE(2).UE(0);
  w.UE(0).UE(3).UE(0).UE(3).UE(0).UE(0);
  w.Flag(p.scaling_list);
  if (p.scaling_list) {
    w.Flag(true);
    for (int size_id = 0; size_id < 4; ++size_id) {
      // The largest size has matrices 0 and 3 alone, so the step is 3 there; 0 is sent explicitly
      // and 3 is predicted.
      for (int m = 0; m < 6; m += size_id == 3 ? 3 : 1) {
        if (m % 2 == 0) {
          w.Flag(true);
          // Sizes from 16x16 up send a DC value ahead of their coefficients, which stop at 64
          // however large the matrix.
          if (size_id > 1) w.SE(8);
          // Deltas of -1, 0 and 1 take 3, 1 and 3 bits, so a reader that skips the wrong number of
          // them loses its place.
          for (int i = 0; i < std::min(64, 1 << (4 + 2 * size_id)); ++i) w.SE(i % 3 - 1);
        } else {
          w.Flag(false).UE(1);
        }
      }
    }
  }
  w.Flag(false).Flag(true).Flag(p.pcm);
  if (p.pcm) w.Bits(4, 7).Bits(4, 7).UE(0).UE(1).Flag(false);
  w.UE(p.sets.size());
  int64_t previous = 0;
  for (size_t i = 0; i < p.sets.size(); ++i) {
    const auto& s = p.sets[i];
    if (i > 0) w.Flag(s.predicted);
    if (s.predicted) {
      w.Flag(false).UE(0);
      // Alternate used / not-used-but-delta flags; count the delta pictures.
      int64_t count = 0;
      // A predicted set has one entry more than its reference has pictures. After 3 pictures that
      // is 4 entries, of which 0 and 2 are kept, so a third set would predict from 2.
      for (int64_t j = 0; j <= previous; ++j) {
        if (j % 2 == 0) {
          w.Flag(true);
          ++count;
        } else {
          // The second flag follows just when the first is 0; both 0 drop the picture.
          w.Flag(false).Flag(false);
        }
      }
      previous = count;
    } else {
      w.UE(s.negative).UE(s.positive);
      for (uint64_t k = 0; k < s.negative + s.positive; ++k) w.UE(k).Flag(true);
      previous = static_cast<int64_t>(s.negative + s.positive);
    }
  }
  w.Flag(p.long_term > 0);
  if (p.long_term > 0) {
    w.UE(p.long_term);
    for (uint64_t i = 0; i < p.long_term; ++i) w.Bits(8, i).Flag(true);
  }
  w.Flag(true).Flag(true).Flag(p.vui);
  if (p.vui) {
    w.Flag(true).Byte(255).Bits(16, 4).Bits(16, 3);  // extended SAR 4:3
    w.Flag(false);
    w.Flag(p.video_signal);
    if (p.video_signal) {
      w.Bits(3, 5).Flag(p.full_range).Flag(p.colour_description);
      if (p.colour_description) w.Bits(8, p.primaries).Bits(8, p.transfer).Bits(8, p.matrix);
    }
    w.Flag(p.chroma_loc.has_value());
    if (p.chroma_loc) w.UE(*p.chroma_loc).UE(*p.chroma_loc);
    w.Bits(3, 0);
    w.Flag(p.default_display_window);
    // This window is a display hint: the tests expect 1920x1080 with it present, so it must not
    // shrink the picture size.
    if (p.default_display_window) w.UE(8).UE(8).UE(8).UE(8);
    w.Flag(p.timing);
    if (p.timing) {
      w.Bits(32, p.num_units).Bits(32, p.time_scale).Flag(true).UE(0).Flag(p.hrd);
      if (p.hrd) w.Bits(40, 0xFFFFFFFFFF);  // HRD parameters are not read
    }
    // Behind the HRD filler no later field would have a defined position, so the bitstream
    // restriction is left out there.
    if (!p.hrd) w.Flag(true).Bits(3, 0).UE(0).UE(0).UE(0).UE(0).UE(0);
  }
  w.Flag(false).Trailing();
  // 0x42 shifted right by one is 33, the NAL type of an SPS.
  return NAL({0x42, 0x01}, w.bytes());
}

TEST(HEVCSPS, FieldsOfTheRecord) {
  const h264SPSInfo sps = parseHEVCSPS(hevcSPSUnit({}));
  EXPECT_EQ(sps.ProfileID, 2);
  EXPECT_EQ(sps.LevelID, 120);
  EXPECT_EQ(sps.HEVCTier, "Main");
  EXPECT_EQ(sps.ChromaFormat, "4:2:0");
  EXPECT_EQ(sps.BitDepth, 10);
  EXPECT_EQ(sps.CodedWidth, 1920u);
  EXPECT_EQ(sps.CodedHeight, 1088u);
  EXPECT_EQ(sps.Width, 1920u);
  EXPECT_EQ(sps.Height, 1080u);
  EXPECT_TRUE(sps.HasColorRange);
  EXPECT_EQ(sps.ColorRange, "Limited");
  EXPECT_EQ(sps.ColorPrimaries, "BT.2020");
  EXPECT_EQ(sps.TransferCharacteristics, "PQ");
  EXPECT_EQ(sps.MatrixCoefficients, "BT.2020 non-constant");
  EXPECT_EQ(sps.ChromaFormatIDC, 1u);
  EXPECT_EQ(sps.BitDepthChroma, 10);
  EXPECT_EQ(sps.ColorPrimariesCode, 9);
  EXPECT_EQ(sps.TransferCharacteristicsCode, 16);
  EXPECT_EQ(sps.MatrixCoefficientsCode, 9);
  EXPECT_TRUE(sps.HasChromaLoc);
  EXPECT_EQ(sps.ChromaSampleLoc, 2);
  EXPECT_DOUBLE_EQ(sps.FrameRate, 59.94005994005994);
  EXPECT_TRUE(sps.HasSAR);
  EXPECT_EQ(sps.SARWidth, 4u);
  EXPECT_EQ(sps.SARHeight, 3u);
  // The H.264-only facts stay zero.
  EXPECT_FALSE(sps.HasScanType);
  EXPECT_EQ(sps.RefFrames, 0);

  HEVCSPSTestParams p;
  p.chroma_format_idc = 2;
  p.chroma_bit_depth_minus8 = 4;
  p.primaries = 1, p.transfer = 18, p.matrix = 14;  // codes the names tables leave unnamed count too
  const h264SPSInfo other = parseHEVCSPS(hevcSPSUnit(p));
  EXPECT_EQ(other.ChromaFormatIDC, 2u);
  EXPECT_EQ(other.BitDepth, 10);
  EXPECT_EQ(other.BitDepthChroma, 12);
  EXPECT_EQ(other.ColorPrimariesCode, 1);
  EXPECT_EQ(other.TransferCharacteristicsCode, 18);
  EXPECT_EQ(other.MatrixCoefficientsCode, 14);
  EXPECT_EQ(other.MatrixCoefficients, "");
}

// Each case turns on syntax that moves later fields or ends the reading early, so the right
// height, transfer and frame rate show that the parser kept its place.
TEST(HEVCSPS, SyntaxVariantsReachTheVUI) {
  struct Case {
    const char* name;
    HEVCSPSTestParams p;
  };
  HEVCSPSTestParams sub_layers;
  sub_layers.max_sub_layers_minus1 = 2;
  HEVCSPSTestParams scaling;
  scaling.scaling_list = true;
  HEVCSPSTestParams pcm;
  pcm.pcm = true;
  HEVCSPSTestParams long_term;
  long_term.long_term = 3;
  HEVCSPSTestParams chained;
  chained.sets = {{false, 3, 2}, {true}, {true}, {false, 1, 0}, {true}};
  HEVCSPSTestParams hrd;
  // The HRD comes after the tick values, so the frame rate is already known where reading stops.
  hrd.hrd = true;
  HEVCSPSTestParams high_tier;
  high_tier.tier = 1;
  high_tier.chroma_format_idc = 3;
  // A 4:4:4 unit is a single row, so 8 units are needed to bring 1088 down to 1080.
  high_tier.bottom = 8;
  const Case cases[] = {{"sub-layers", sub_layers}, {"scaling lists", scaling}, {"PCM", pcm},
                        {"long-term pictures", long_term}, {"predicted sets", chained}, {"VUI HRD", hrd},
                        {"high tier 4:4:4", high_tier}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const h264SPSInfo sps = parseHEVCSPS(hevcSPSUnit(c.p));
    EXPECT_EQ(sps.Height, 1080u);
    EXPECT_EQ(sps.TransferCharacteristics, "PQ");
    EXPECT_DOUBLE_EQ(sps.FrameRate, 59.94005994005994);
  }
  EXPECT_EQ(parseHEVCSPS(hevcSPSUnit(high_tier)).HEVCTier, "High");
  EXPECT_EQ(parseHEVCSPS(hevcSPSUnit(high_tier)).ChromaFormat, "4:4:4");
}

TEST(HEVCSPS, WindowsAndLimits) {
  HEVCSPSTestParams p422;
  p422.chroma_format_idc = 2;
  p422.bottom = 0;
  p422.top = 4;
  // In 4:2:2 a vertical unit is one row: 1088 - 4 = 1084.
  EXPECT_EQ(parseHEVCSPS(hevcSPSUnit(p422)).Height, 1084u);
  HEVCSPSTestParams wide;
  wide.left = 480;
  // 480 + 480 units of two samples make 1920 and would leave no width, so the window is dropped
  // and the coded width stays.
  wide.right = 480;  // as large as the coded width
  EXPECT_EQ(parseHEVCSPS(hevcSPSUnit(wide)).Width, 1920u);
  HEVCSPSTestParams many;
  many.sets.assign(65, {false, 1, 0});
  // More than 64 sets reject the whole SPS, while 64 still pass.
  EXPECT_EQ(parseHEVCSPS(hevcSPSUnit(many)).Width, 0u);
  many.sets.resize(64);
  EXPECT_EQ(parseHEVCSPS(hevcSPSUnit(many)).Width, 1920u);
  HEVCSPSTestParams zero_tick;
  zero_tick.num_units = 0;
  // A zero tick length must give rate 0, not a division by it.
  EXPECT_EQ(parseHEVCSPS(hevcSPSUnit(zero_tick)).FrameRate, 0);
  HEVCSPSTestParams no_desc;
  no_desc.colour_description = false;
  no_desc.full_range = true;
  const h264SPSInfo n = parseHEVCSPS(hevcSPSUnit(no_desc));
  EXPECT_EQ(n.ColorRange, "Full");
  EXPECT_FALSE(n.HasColorDescription);
  EXPECT_EQ(n.ColorPrimaries, "");
  HEVCSPSTestParams p3;
  p3.primaries = 12;
  p3.transfer = 18;
  EXPECT_EQ(parseHEVCSPS(hevcSPSUnit(p3)).ColorPrimaries, "");
  EXPECT_EQ(parseHEVCSPS(hevcSPSUnit(p3)).TransferCharacteristics, "HLG");
  HEVCSPSTestParams wild_chroma;
  wild_chroma.chroma_format_idc = 4;
  EXPECT_EQ(parseHEVCSPS(hevcSPSUnit(wild_chroma)).ChromaFormat, "");

  EXPECT_EQ(parseHEVCSPS(Bytes{0x42, 0x01}).ProfileID, 0);
  EXPECT_EQ(parseHEVCSPS(Bytes{0x42}).ProfileID, 0);
  // Truncated before the VUI: all zero. Truncated inside the VUI: what was read stays.
  const Bytes full = hevcSPSUnit({});
  // Every cut must give either the all-zero record or the full height; Width 0 tells which one it
  // is.
  for (size_t cut = 3; cut < full.size(); ++cut) {
    const h264SPSInfo t = parseHEVCSPS(std::span<const uint8_t>(full).first(cut));
    if (t.Width == 0) {
      EXPECT_EQ(t.ProfileID, 0) << cut;
      EXPECT_EQ(t.ColorRange, "") << cut;
    } else {
      EXPECT_EQ(t.Height, 1080u) << cut;
    }
  }
}

TEST(HEVCSPS, ShortTermSetsCountTheirPictures) {
  BitWriter w;
  w.UE(2).UE(1);
  for (int i = 0; i < 3; ++i) w.UE(0).Flag(true);
  w.Flag(true).Flag(false).UE(0);  // set 1, predicted from set 0 (3 pictures): 4 entries
  // The entries read used, unused but kept as a delta, dropped, used: 1, 01, 00 and 1, which keeps
  // 3 of the 4.
  w.Flag(true).Flag(false).Flag(true).Flag(false).Flag(false).Flag(true);
  // A marker value behind the sets: reading it back shows that both were consumed to the exact
  // bit.
  w.UE(77);
  const Bytes data = w.bytes();
  bitReader br(data);
  std::vector<hevcShortTermRPS> sets;
  const hevcShortTermRPSResult first = skipHEVCShortTermRefPicSet(br, 0, sets);
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.numDeltaPocs, 3);
  // Set 1 takes its entry count from this element, 3 + 1 = 4, so it must be stored before the next
  // call.
  sets.push_back({first.numDeltaPocs});
  const hevcShortTermRPSResult second = skipHEVCShortTermRefPicSet(br, 1, sets);
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(second.numDeltaPocs, 3);  // used, used-by-delta, not, used
  EXPECT_EQ(br.readUE(), 77u);
}

TEST(HEVCSPS, AnnexBReaderPassesOverAnSPSWithoutASize) {
  HEVCSPSTestParams zero;
  zero.width = 0;
  HEVCSPSTestParams good;
  // Differs from the default 2, so the Type 1 below can come just from the second SPS.
  good.chroma_loc = 1;
  const hevcAnnexBMeta meta = parseHEVCAnnexBMeta(AnnexB({hevcSPSUnit(zero), hevcSPSUnit(good)}));
  ASSERT_TRUE(meta.found);
  EXPECT_EQ(meta.sps.Width, 1920u);
  const std::vector<Field> want = {{"Format profile", "Main 10@L4"},      {"Format tier", "Main"},
                                   {"Color space", "YUV"},                {"Chroma subsampling", "4:2:0"},
                                   {"Chroma subsampling position", "Type 1"}, {"Bit depth", "10 bits"}};
  EXPECT_EQ(meta.fields, want);
  EXPECT_FALSE(parseHEVCAnnexBMeta(AnnexB({hevcSPSUnit(zero)})).found);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
