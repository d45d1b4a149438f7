/*
 * Checks the decoder with records built bit by bit and with hand-written bytes, comparing the
 * final texts, the lookup tables and the ways a record is located. dolbyVisionTestRecord supplies
 * most records; the finding test wraps one in different container layouts. Expected texts are
 * spelled out in full, so a change to the wording or part order in formatDolbyVisionHDR must be
 * repeated here.
 */
#include "darodirar/analyser/codec/dolby_vision.h"

#include <gtest/gtest.h>

#include "testing/video_bits.h"

namespace pomex::darodirar::analyser {
namespace {

using namespace testing::videotest;

// A configuration record from its fields, padded to the 24 bytes of a real one.
Bytes dolbyVisionTestRecord(uint8_t major, uint8_t minor, uint8_t profile, uint8_t level, bool rpu, bool el, bool bl,
               uint8_t compatibility, uint8_t compression, size_t size = 24) {
  BitWriter w;
  // These fields take 38 bits, which Align rounds up to five bytes.
  w.Byte(major).Byte(minor).Bits(7, profile).Bits(6, level).Flag(rpu).Flag(el).Flag(bl).Bits(4, compatibility).Bits(2, compression);
  w.Align();
  Bytes out = w.bytes();
  // Normally adds zeros up to 24 bytes, but a size of 4 cuts off the byte holding compatibility
  // and compression.
  out.resize(size, 0);
  return out;
}

TEST(DolbyVision, HDRTexts) {
  struct Case {
    const char* name;
    Bytes record;
    std::string text;
  };
  // The first record is written as plain bytes, so it checks the bit layout independently of
  // BitWriter. The others cover an id without a name, a profile without a prefix, and a record
  // that ends after the flags.
  const Case cases[] = {
      {"profile 8.1", Bytes{0x01, 0x00, 0x10, 0x35, 0x10},
       "Dolby Vision, Version 1.0, Profile 8.1, dvhe.08.06, BL+RPU, no metadata compression, HDR10 compatible"},
      {"profile 7.6", dolbyVisionTestRecord(1, 0, 7, 6, true, true, true, 6, 0),
       "Dolby Vision, Version 1.0, Profile 7.6, dvhe.07.06, BL+EL+RPU, no metadata compression, Blu-ray compatible"},
      {"profile 5", dolbyVisionTestRecord(1, 0, 5, 3, true, false, true, 0, 2), "Dolby Vision, Version 1.0, Profile 5, dvhe.05.03, BL+RPU"},
      {"no prefix", dolbyVisionTestRecord(1, 0, 15, 3, true, false, true, 0, 0), "Dolby Vision, Version 1.0, BL+RPU, no metadata compression"},
      {"no prefix, compatible", dolbyVisionTestRecord(1, 0, 15, 3, true, false, true, 1, 0),
       "Dolby Vision, Version 1.0, BL+RPU, no metadata compression, HDR10 compatible"},
      {"four bytes", dolbyVisionTestRecord(2, 1, 10, 9, false, false, false, 0, 0, 4), "Dolby Vision, Version 2.1, Profile 10, dav1.10.09, no metadata compression"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const dolbyVisionConfigResult r = parseDolbyVisionConfig(c.record);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(formatDolbyVisionHDR(r.config), c.text);
  }
  // Built by hand because the parser never reports ok for major version 0. The formatter then
  // leaves out the version part, and with no flags set the layer part too.
  dolbyVisionConfig zero_major;
  zero_major.profile = 8;
  zero_major.level = 6;
  EXPECT_EQ(formatDolbyVisionHDR(zero_major), "Dolby Vision, Profile 8, dvhe.08.06, no metadata compression");
  // Major version 4 is above the supported 3: the version comes back, but the profile stays 0
  // although the record holds 8.
  const dolbyVisionConfigResult v4 = parseDolbyVisionConfig(dolbyVisionTestRecord(4, 2, 8, 6, true, false, true, 1, 0));
  EXPECT_FALSE(v4.ok);
  EXPECT_EQ(v4.config.versionMajor, 4);
  EXPECT_EQ(v4.config.versionMinor, 2);
  EXPECT_EQ(v4.config.profile, 0);
  // Three bytes are one short of the minimum.
  EXPECT_FALSE(parseDolbyVisionConfig(Bytes{1, 0, 0x10}).ok);
}

TEST(DolbyVision, Tables) {
  EXPECT_EQ(dolbyVisionProfilePrefix(0), "dvav");
  EXPECT_EQ(dolbyVisionProfilePrefix(9), "dvav");
  EXPECT_EQ(dolbyVisionProfilePrefix(20), "dvh1");
  EXPECT_EQ(dolbyVisionProfilePrefix(32), "davc");
  EXPECT_EQ(dolbyVisionProfilePrefix(34), "dvh8");
  // 33 and 35 lie next to known profiles, which shows that the high values match one by one and
  // not as a range.
  EXPECT_EQ(dolbyVisionProfilePrefix(33), "");
  EXPECT_EQ(dolbyVisionProfilePrefix(35), "");
  EXPECT_EQ(dolbyVisionCompatibilityName(4), "HLG");
  EXPECT_EQ(dolbyVisionCompatibilityName(5), "");
  EXPECT_EQ(dolbyVisionCompatibilityIndex(2), 2);
  EXPECT_EQ(dolbyVisionCompatibilityIndex(3), -1);
  EXPECT_EQ(dolbyVisionCompression(3), "extended metadata compression");
  EXPECT_EQ(dolbyVisionCompression(2), "");
}

TEST(DolbyVision, FindingTheRecord) {
  const Bytes record = dolbyVisionTestRecord(1, 0, 8, 6, true, false, true, 1, 0);
  // An MP4 sample entry with a 'dvvC' box of size 32 at offset 100.
  Bytes entry(100, 0x11);
  // The box size 32 is 8 header bytes plus the 24-byte record. The 10 bytes behind it must not end
  // up in the result.
  entry = Concat({entry, Bytes{0, 0, 0, 32}, Bytes{'d', 'v', 'v', 'C'}, record, Bytes(10, 0x22)});
  auto found = findDolbyVisionConfig(entry);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(Bytes(found->begin(), found->end()), record);
  // A box whose size runs past the buffer is passed over; the later good box is found.
  Bytes overlong = Concat({Bytes{0, 0, 1, 0}, Bytes{'d', 'v', 'c', 'C'}, Bytes{0, 0, 0, 32}, Bytes{'d', 'v', 'v', 'C'}, record});
  // The first box claims 256 bytes while the buffer holds 40, so the scan moves on to the box at
  // offset 8.
  found = findDolbyVisionConfig(overlong);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->size(), 24u);
  // A bare record behind its type.
  EXPECT_EQ(parseDolbyVisionConfigFromPrivate(Concat({Bytes{'d', 'v', 'c', 'C'}, record})),
            "Dolby Vision, Version 1.0, Profile 8.1, dvhe.08.06, BL+RPU, no metadata compression, HDR10 compatible");
  // A Matroska block addition mapping: the type, then BlockAddIDExtraData (41 ED) within 128 bytes.
  Bytes mapping = Concat({Bytes{0x41, 0xE7, 0x84}, Bytes{'d', 'v', 'v', 'C'}, Bytes{0x41, 0xF0, 0x81, 0x01},
                          Bytes{0x41, 0xED, 0x98}, record});
  // The type sits at offset 3, too early for a box size before it and not at 0 as for a bare
  // record, so the lookup reaches the extra data element. Its size byte 0x98 means 24 bytes.
  EXPECT_EQ(parseDolbyVisionConfigFromPrivateRaw(mapping).config.profile, 8);
  Bytes far = Concat({Bytes{'d', 'v', 'v', 'C'}, Bytes(126, 0x33), Bytes{0x41, 0xED, 0x98}, record});
  // With the type at offset 0, the bytes behind it are read as a bare record. The filler 0x33
  // gives major version 51, so parsing ends with ok false.
  EXPECT_FALSE(parseDolbyVisionConfigFromPrivateRaw(far).ok);
  EXPECT_EQ(parseDolbyVisionConfigFromPrivate(far), "");
  // The reserved all-ones size is passed over.
  EXPECT_FALSE(findDolbyVisionExtraData(Bytes{0x41, 0xED, 0xFF, 1, 2}, 0).has_value());
  // Shorter than a box type, so the search stops before reading anything.
  EXPECT_FALSE(findDolbyVisionConfig(Bytes{'d', 'v', 'v'}).has_value());
}

}  // namespace
}  // namespace pomex::darodirar::analyser
