/*
 * Feeds hand-built configuration records and Annex B buffers to the HEVC config parser. The
 * helpers put together a 23-byte header, unit arrays and a light level SEI unit, and the tests
 * join them into whole or deliberately damaged records. Covered are the fields read from the
 * header, the array walk with its early ends, the level and profile names, and the fields made
 * from an SPS.
 */
#include "darodirar/analyser/codec/hevc_config.h"

#include <gtest/gtest.h>

#include "testing/video_bits.h"

namespace pomex::darodirar::analyser {
namespace {

using namespace testing::videotest;

Bytes hvccTestHeader(uint8_t byte1, uint8_t level, uint8_t arrays) {
  Bytes r(23, 0);
  r[0] = 1;
  r[1] = byte1;
  r[12] = level;
  // The low bits carry the values: 0xFD & 3 = 1 for 4:2:0, (0xFA & 7) + 8 = 10 bits, and (0x0F &
  // 3) + 1 = 4 length bytes.
  r[16] = 0xFD;
  r[17] = 0xFA;
  r[21] = 0x0F;
  r[22] = arrays;
  return r;
}

Bytes hvccTestArray(uint8_t type, std::initializer_list<Bytes> units) {
  // The count's high byte is fixed at 0, so a helper array holds at most 255 units.
  Bytes out = {static_cast<uint8_t>(0x80 | type), 0, static_cast<uint8_t>(units.size())};
  for (const Bytes& u : units) {
    out.push_back(static_cast<uint8_t>(u.size() >> 8));
    out.push_back(static_cast<uint8_t>(u.size()));
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

Bytes hvccTestLightLevelSEI(uint16_t cll, uint16_t fall) {
  // 0x4E >> 1 is 39, a prefix SEI unit. Message type 144 carries the two 16-bit light levels, high
  // byte first.
  return NAL({0x4E, 0x01}, Concat({SEIMessage(144, Bytes{static_cast<uint8_t>(cll >> 8), static_cast<uint8_t>(cll),
                                                         static_cast<uint8_t>(fall >> 8), static_cast<uint8_t>(fall)}),
                                   {0x80}}));
}

TEST(HEVCConfig, HeaderFields) {
  const hevcConfig c = parseHEVCConfig(hvccTestHeader(0x02, 153, 0));
  EXPECT_EQ(c.profile, "Main 10");
  const std::vector<Field> want = {{"Format profile", "Main 10@L5.1"},
                                   {"Format tier", "Main"},
                                   {"Chroma subsampling", "4:2:0"},
                                   {"Bit depth", "10 bits"}};
  EXPECT_EQ(c.fields, want);
  EXPECT_EQ(c.info.nalLengthSize, 4);
  EXPECT_EQ(c.info.bitDepth, 10);
  EXPECT_EQ(c.info.sps.Width, 0u);
  // 0x22 is 0x02 with the tier bit set.
  EXPECT_EQ(parseHEVCConfig(hvccTestHeader(0x22, 153, 0)).info.tier, "High");
  // Profile 9 has no name, so the list starts with the tier.
  const hevcConfig unnamed = parseHEVCConfig(hvccTestHeader(0x09, 153, 0));
  ASSERT_EQ(unnamed.fields.size(), 3u);
  EXPECT_EQ(unnamed.fields[0].Name, "Format tier");
  // Level 0 has no name, which leaves the profile without its "@L" part.
  EXPECT_EQ(parseHEVCConfig(hvccTestHeader(0x01, 0, 0)).fields[0].Value, "Main");
  Bytes short_record = hvccTestHeader(0x02, 153, 0);
  // At 22 bytes the array count is missing, and the record is refused as a whole.
  short_record.pop_back();
  EXPECT_TRUE(parseHEVCConfig(short_record).fields.empty());
}

TEST(HEVCConfig, ArraysAndTheirWalk) {
  const Bytes sps_unit = {0x42, 0x01, 0x01, 0x02};
  // The array header decides: a type-33 array's first unit goes to the SPS decoder.
  Bytes r = Concat({hvccTestHeader(0x02, 120, 2), hvccTestArray(33, {hvccTestLightLevelSEI(1, 2)}), hvccTestArray(39, {hvccTestLightLevelSEI(1000, 400)})});
  const auto sps = findHEVCSPSInConfig(r);
  ASSERT_TRUE(sps.has_value());
  EXPECT_EQ(Bytes(sps->begin(), sps->end()), hvccTestLightLevelSEI(1, 2));
  hevcHDRInfo info;
  parseHEVCConfigSEI(r, &info);
  // 1000 rather than 1 shows that the SEI unit placed in the type-33 array was passed over.
  EXPECT_EQ(info.maxCLL, 1000u);
  parseHEVCConfigSEI(r, nullptr);
  // A zero-length unit ends the whole walk: no SPS, no SEI from later arrays.
  Bytes broken = Concat({hvccTestHeader(0x02, 120, 2), Bytes{0xA1, 0, 1, 0, 0}, hvccTestArray(39, {hvccTestLightLevelSEI(9, 9)})});
  EXPECT_FALSE(findHEVCSPSInConfig(broken).has_value());
  hevcHDRInfo none;
  parseHEVCConfigSEI(broken, &none);
  EXPECT_EQ(none.maxCLL, 0u);
  // A unit running past the record.
  Bytes cut = Concat({hvccTestHeader(0x02, 120, 1), hvccTestArray(33, {sps_unit})});
  // The unit still declares four bytes but only three remain.
  cut.pop_back();
  EXPECT_FALSE(findHEVCSPSInConfig(cut).has_value());
}

TEST(HEVCConfig, NamesAndSPSFields) {
  EXPECT_EQ(hevcLevelName(93), "3.1");
  EXPECT_EQ(hevcLevelName(120), "4");
  EXPECT_EQ(hevcLevelName(186), "6.2");
  EXPECT_EQ(hevcLevelName(31), "1.0");
  EXPECT_EQ(hevcLevelName(0), "");
  EXPECT_EQ(hevcProfileName(4), "Range Extensions");
  EXPECT_EQ(hevcProfileName(6), "");
  h264SPSInfo sps;
  sps.ProfileID = 1;
  sps.LevelID = 93;
  sps.HEVCTier = "Main";
  sps.ChromaFormat = "4:2:0";
  sps.HasChromaLoc = true;
  sps.ChromaSampleLoc = 0;
  sps.BitDepth = 8;
  const std::vector<Field> want = {{"Format profile", "Main@L3.1"}, {"Format tier", "Main"},
                                   {"Color space", "YUV"},          {"Chroma subsampling", "4:2:0"},
                                   {"Chroma subsampling position", "Type 0"}, {"Bit depth", "8 bits"}};
  EXPECT_EQ(buildHEVCFieldsFromSPS(sps), want);
  // Without a chroma format, the color space, subsampling and position fields all go, leaving
  // three of six.
  sps.ChromaFormat.clear();
  EXPECT_EQ(buildHEVCFieldsFromSPS(sps).size(), 3u);
  // Annex B without a decodable SPS still gives its SEI facts.
  const hevcAnnexBMeta meta = parseHEVCAnnexBMeta(AnnexB({hvccTestLightLevelSEI(500, 100), Bytes{0x42, 0x01, 0x01}}));
  EXPECT_FALSE(meta.found);
  EXPECT_EQ(meta.hdr.maxCLL, 500u);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
