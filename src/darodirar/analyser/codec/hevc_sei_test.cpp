/*
 * Checks the SEI readers by building payloads from words or bits and comparing the fields that
 * land in hevcHDRInfo. The builders nest: words form a payload, SEIMessage wraps it, seiPrefixUnit
 * turns messages into a NAL unit, and AnnexB or LengthPrefixed forms a sample, so a case can enter
 * at the layer it is about. Table cases start from a fresh record; a record is reused only to
 * check what a later message may change. The last two tests cover the unregistered user data
 * strings of x265 and ATEME.
 */
#include "darodirar/analyser/codec/hevc_sei.h"

#include <gtest/gtest.h>

#include "darodirar/analyser/codec/hevc_config.h"
#include "darodirar/analyser/codec/x265_settings.h"
#include "testing/video_bits.h"

namespace pomex::darodirar::analyser {
namespace {

using namespace testing::videotest;

// Shifts each value down from its top byte, so 1000 at width 2 becomes 0x03 0xE8. Bits above the
// width are dropped without notice, so a value has to fit.
Bytes seiBigEndianWords(std::initializer_list<uint32_t> values, size_t width = 2) {
  Bytes out;
  for (uint32_t v : values) {
    for (size_t i = width; i > 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * (i - 1))));
  }
  return out;
}

// Eight coordinates of two bytes and two luminances of four make 24 bytes, the size the short
// payload cases below cut from. The maximum goes before the minimum.
Bytes seiMasteringPayload(std::initializer_list<uint32_t> coords, uint32_t max_lum, uint32_t min_lum) {
  return Concat({seiBigEndianWords(coords), seiBigEndianWords({max_lum, min_lum}, 4)});
}

// A prefix SEI NAL unit holding the messages.
Bytes seiPrefixUnit(std::initializer_list<Bytes> messages) {
  Bytes body;
  for (const Bytes& m : messages) body = Concat({body, m});
  // The stop bit and its padding, which end the message list after the last payload.
  body.push_back(0x80);
  // The unit type is in bits 1 to 6 of the first header byte: 0x4E >> 1 is 39, a prefix SEI.
  return NAL({0x4E, 0x01}, body);
}

TEST(HEVCSEI, MasteringDisplay) {
  struct Case {
    const char* name;
    Bytes payload;
    std::string primaries;
  };
  // Coordinates are in units of 0.00002, given green, blue, red and printed red, green, blue:
  // 13256 / 50000 is 0.265120. The tolerance of 5 is inclusive, so 8505 still matches 8500 while
  // 13256 misses 13250 by 6 and falls back to the coordinate text. The DCI white point gives the
  // name "Display P3" too, though its primaries code differs from that of the other white point.
  const Case cases[] = {
      {"Display P3", seiMasteringPayload({13250, 34500, 7500, 3000, 34000, 16000, 15635, 16450}, 10000000, 50),
       "Display P3"},
      {"listed red, green, blue", seiMasteringPayload({34000, 16000, 13250, 34500, 7500, 3000, 15635, 16450}, 1, 1),
       "Display P3"},
      {"DCI white point", seiMasteringPayload({13250, 34500, 7500, 3000, 34000, 16000, 15700, 17550}, 1, 1), "Display P3"},
      {"BT.2020 within tolerance", seiMasteringPayload({8505, 39845, 6550, 2300, 35400, 14600, 15635, 16450}, 1, 1),
       "BT.2020"},
      {"BT.709", seiMasteringPayload({15000, 30000, 7500, 3000, 32000, 16500, 15635, 16450}, 1, 1), "BT.709"},
      {"six units away", seiMasteringPayload({13256, 34500, 7500, 3000, 34000, 16000, 15635, 16450}, 1, 1),
       "R: x=0.680000 y=0.320000, G: x=0.265120 y=0.690000, B: x=0.150000 y=0.060000, White point: x=0.312700 "
       "y=0.329000"},
      {"coordinates", seiMasteringPayload({10000, 40000, 7000, 2500, 35000, 15000, 15635, 16450}, 1, 1),
       "R: x=0.700000 y=0.300000, G: x=0.200000 y=0.800000, B: x=0.140000 y=0.050000, White point: x=0.312700 "
       "y=0.329000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hevcHDRInfo info;
    // Goes through the message loop with payload type 137, so the dispatch is tested along with
    // the matching.
    parseHEVCSEI(Concat({SEIMessage(137, c.payload), {0x80}}), &info);
    EXPECT_TRUE(info.hasMastering);
    EXPECT_EQ(info.masteringPrimaries, c.primaries);
  }
  hevcHDRInfo info;
  // Luminances are in 0.0001 cd/m2: 10000000 becomes 1000 and 50 becomes 0.005.
  parseMasteringDisplayColourVolume(cases[0].payload, &info);
  EXPECT_DOUBLE_EQ(info.masteringLuminanceMax, 1000);
  EXPECT_DOUBLE_EQ(info.masteringLuminanceMin, 0.005);
  // A later message refreshes the luminances but keeps the primaries.
  parseMasteringDisplayColourVolume(seiMasteringPayload({15000, 30000, 7500, 3000, 32000, 16500, 15635, 16450}, 40000000, 1),
                                    &info);
  EXPECT_EQ(info.masteringPrimaries, "Display P3");
  EXPECT_DOUBLE_EQ(info.masteringLuminanceMax, 4000);
  hevcHDRInfo short_info;
  // 23 bytes are one short of the whole payload, and an incomplete message must not mark the
  // record as having mastering data.
  parseMasteringDisplayColourVolume(Bytes(23, 1), &short_info);
  EXPECT_FALSE(short_info.hasMastering);
}

TEST(HEVCSEI, ContentLightLevelAndRegisteredData) {
  hevcHDRInfo info;
  parseContentLightLevel(seiBigEndianWords({0, 400}), &info);
  // A zero level leaves the field open, so the next message can still fill it with 1000, while the
  // 400 already held wins over the later 500.
  EXPECT_EQ(info.maxCLL, 0u);
  EXPECT_EQ(info.maxFALL, 400u);
  parseContentLightLevel(seiBigEndianWords({1000, 500}), &info);
  EXPECT_EQ(info.maxCLL, 1000u);
  EXPECT_EQ(info.maxFALL, 400u);
  parseContentLightLevel(Bytes{1, 2, 3}, &info);
  EXPECT_EQ(info.maxCLL, 1000u);

  // HDR10+ whose data ends after application_version.
  hevcHDRInfo plus;
  // The six header bytes and the version are enough to report HDR10+; tone mapping stays false as
  // the data ends before its flag.
  parseHEVCUserDataRegistered(Bytes{0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04, 0x01}, &plus);
  EXPECT_TRUE(plus.hdr10Plus);
  EXPECT_EQ(plus.hdr10PlusVersion, 1);
  EXPECT_FALSE(plus.hdr10PlusToneMapping);
  hevcHDRInfo other;
  // Differs only in the provider code, 0x0031 instead of 0x003C, so the payload is left alone.
  parseHEVCUserDataRegistered(Bytes{0xB5, 0x00, 0x31, 0x00, 0x01, 0x04, 0x01}, &other);
  EXPECT_FALSE(other.hdr10Plus);
}

// The readers keep every field a payload holds whole and read the others as zero, so a reader
// that tolerates short payloads sees the values a bit-by-bit read gives.
TEST(HEVCSEI, PayloadReaders) {
  struct MasteringCase {
    const char* name;
    Bytes payload;
    std::array<uint16_t, 8> primaries;
    uint32_t maxLuminance, minLuminance;
    bool complete;
  };
  const Bytes full = seiMasteringPayload({8500, 39850, 6550, 2300, 35400, 14600, 15635, 16450}, 10000000, 50);
  // A cut field reads as 0, not as the bytes that are left. With 23 bytes the minimum loses its
  // last byte and becomes 0, while the fields before it stand. With 5 bytes two coordinates are
  // whole and the fifth byte is half of the third.
  const MasteringCase mastering[] = {
      {"whole", full, {8500, 39850, 6550, 2300, 35400, 14600, 15635, 16450}, 10000000, 50, true},
      {"a byte past the fields",
       Concat({full, {0xFF}}),
       {8500, 39850, 6550, 2300, 35400, 14600, 15635, 16450},
       10000000,
       50,
       true},
      {"minimum cut",
       Bytes(full.begin(), full.begin() + 23),
       {8500, 39850, 6550, 2300, 35400, 14600, 15635, 16450},
       10000000,
       0,
       false},
      {"cut inside the third primary",
       Bytes(full.begin(), full.begin() + 5),
       {8500, 39850, 0, 0, 0, 0, 0, 0},
       0,
       0,
       false},
      {"empty", {}, {}, 0, 0, false},
  };
  for (const MasteringCase& c : mastering) {
    SCOPED_TRACE(c.name);
    const masteringDisplayColourVolume m = readMasteringDisplayColourVolume(c.payload);
    EXPECT_EQ(m.primaries, c.primaries);
    EXPECT_EQ(m.maxLuminance, c.maxLuminance);
    EXPECT_EQ(m.minLuminance, c.minLuminance);
    EXPECT_EQ(m.complete, c.complete);
  }

  struct LightCase {
    const char* name;
    Bytes payload;
    contentLightLevel want;
  };
  // Three bytes hold 0x03E8, which is 1000, and half of the frame average, which therefore reads 0
  // and clears complete.
  const LightCase light[] = {
      {"whole", seiBigEndianWords({1000, 400}), {1000, 400, true}},
      {"frame average cut", Bytes{0x03, 0xE8, 0x01}, {1000, 0, false}},
      {"empty", {}, {0, 0, false}},
  };
  for (const LightCase& c : light) {
    SCOPED_TRACE(c.name);
    const contentLightLevel got = readContentLightLevel(c.payload);
    EXPECT_EQ(got.maxCLL, c.want.maxCLL);
    EXPECT_EQ(got.maxFALL, c.want.maxFALL);
    EXPECT_EQ(got.complete, c.want.complete);
  }

  struct PlusCase {
    const char* name;
    Bytes payload;
    hdr10PlusHead want;
  };
  // The window count is the top two bits of the byte after the version: 0x40 gives 1 and 0xC0
  // gives 3. A payload that stops after the version is still ok with 0 windows, but one without
  // the version, or with another provider or application, gives the default head.
  const PlusCase plus[] = {
      {"one window", Bytes{0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04, 0x01, 0x40}, {1, 1, true}},
      {"three windows", Bytes{0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04, 0x00, 0xC0}, {0, 3, true}},
      {"ends after the version", Bytes{0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04, 0x02}, {2, 0, true}},
      {"no version", Bytes{0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04}, {}},
      {"another provider", Bytes{0xB5, 0x00, 0x31, 0x00, 0x01, 0x04, 0x01, 0x40}, {}},
      {"another application", Bytes{0xB5, 0x00, 0x3C, 0x00, 0x01, 0x05, 0x01, 0x40}, {}},
  };
  for (const PlusCase& c : plus) {
    SCOPED_TRACE(c.name);
    const hdr10PlusHead got = hdr10PlusWindows(c.payload);
    EXPECT_EQ(got.ok, c.want.ok);
    EXPECT_EQ(got.version, c.want.version);
    EXPECT_EQ(got.windows, c.want.windows);
  }
}

TEST(HEVCSEI, MasteringDisplayMatchOptions) {
  // Wider in tolerance but stricter in order than the defaults, so each option can be seen to act
  // by itself.
  const masteringMatchOptions wide{.tolerance = 25, .anyPrimariesOrder = false};
  struct Case {
    const char* name;
    std::array<uint16_t, 8> values;
    int analyser;  // the default options
    int wideInOrder;
  };
  // 8520 is 20 from 8500: outside the default 5, inside 25. 8526 is 26 away and fails both. Red
  // listed first matches only when the order is free. The last case has BT.2020 primaries, but its
  // white x of 15000 is 635 from 15635, so the white point has to match as well.
  const Case cases[] = {
      {"BT.2020", {8500, 39850, 6550, 2300, 35400, 14600, 15635, 16450}, 9, 9},
      {"BT.2020 twenty away", {8520, 39830, 6550, 2300, 35400, 14600, 15635, 16450}, 0, 9},
      {"BT.2020 26 away", {8526, 39850, 6550, 2300, 35400, 14600, 15635, 16450}, 0, 0},
      {"DCI P3", {13250, 34500, 7500, 3000, 34000, 16000, 15700, 17550}, 11, 11},
      {"Display P3", {13250, 34500, 7500, 3000, 34000, 16000, 15635, 16450}, 12, 12},
      {"Display P3 red first", {34000, 16000, 13250, 34500, 7500, 3000, 15635, 16450}, 12, 0},
      {"BT.709", {15000, 30000, 7500, 3000, 32000, 16500, 15635, 16450}, 1, 1},
      {"another white point", {8500, 39850, 6550, 2300, 35400, 14600, 15000, 16450}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(masteringDisplayPrimariesCode(c.values), c.analyser);
    EXPECT_EQ(masteringDisplayPrimariesCode(c.values, wide), c.wideInOrder);
  }
}

// An ST 2094-40 payload (after the T.35 header) with one window, a peak matrix and tone mapping.
Bytes hdr10PlusPayload(bool tone_mapping) {
  // The parser has to step over each field at its exact width to reach the tone mapping flag, so a
  // wrong width here or there moves the flag and fails the test.
  BitWriter w;
  w.Byte(1).Bits(2, 1);
  w.Bits(27, 400).Flag(true).Bits(5, 2).Bits(5, 2);
  // Four entries because the peak matrix above is declared as 2 rows by 2 columns.
  for (int i = 0; i < 4; ++i) w.Bits(4, 3);
  for (int i = 0; i < 4; ++i) w.Bits(17, 1000);
  w.Bits(4, 2);
  // Two pairs, as announced by the four-bit count just before.
  for (int i = 0; i < 2; ++i) w.Bits(7, 50).Bits(17, 900);
  w.Bits(10, 5).Flag(false);
  w.Flag(tone_mapping);
  if (tone_mapping) {
    // A knee point, then a count of 3 and as many ten-bit anchors.
    w.Bits(12, 100).Bits(12, 200).Bits(4, 3);
    for (int i = 0; i < 3; ++i) w.Bits(10, 7);
  }
  w.Flag(false).Align();
  return w.bytes();
}

TEST(HEVCSEI, HDR10Plus) {
  // Both values run, so a parser that always reports tone mapping fails as surely as one that
  // never does.
  for (bool tone : {true, false}) {
    hevcHDRInfo info;
    const Bytes t35 = Concat({Bytes{0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04}, hdr10PlusPayload(tone)});
    // A length size of 0 selects the Annex B walk.
    parseHEVCSampleHDR(AnnexB({seiPrefixUnit({SEIMessage(4, t35)})}), 0, &info);
    EXPECT_TRUE(info.hdr10Plus);
    EXPECT_EQ(info.hdr10PlusToneMapping, tone);
  }
  // Two windows: the second window's geometry comes first.
  BitWriter w;
  // The two-bit count of 2 adds one geometry block of 6 * 16 + 8 + 3 * 16 + 1 = 153 bits before
  // the luminance; the first window has none.
  w.Byte(0).Bits(2, 2);
  for (int i = 0; i < 6; ++i) w.Bits(16, 1);
  w.Bits(8, 0);
  for (int i = 0; i < 3; ++i) w.Bits(16, 1);
  w.Flag(false).Bits(27, 1).Flag(false);
  for (int win = 0; win < 2; ++win) {
    for (int i = 0; i < 4; ++i) w.Bits(17, 1);
    w.Bits(4, 0).Bits(10, 0);
  }
  // The first window has no tone mapping and the second does, with no anchors, so the flag must be
  // found beyond the first window.
  w.Flag(false).Flag(false).Flag(true).Bits(12, 1).Bits(12, 1).Bits(4, 0).Flag(false).Align();
  hevcHDRInfo two;
  parseHDR10Plus(w.bytes(), &two);
  EXPECT_TRUE(two.hdr10PlusToneMapping);
}

// A full clock timestamp of the time code SEI.
void seiFullClockTimestamp(BitWriter& w, uint64_t counting, uint64_t h, uint64_t m, uint64_t s, uint64_t f) {
  // The second set flag marks a full timestamp: seconds, minutes and hours then follow with no
  // presence flag each, smallest unit first.
  w.Flag(true).Flag(false).Bits(5, counting).Flag(true).Flag(false).Flag(false).Bits(9, f);
  w.Bits(6, s).Bits(6, m).Bits(5, h);
}

TEST(HEVCSEI, TimeCode) {
  struct Case {
    const char* name;
    Bytes payload;
    std::string want;
  };
  auto one = [](uint64_t counting, uint64_t h, uint64_t m, uint64_t s, uint64_t f) {
    BitWriter w;
    w.Bits(2, 1);
    seiFullClockTimestamp(w, counting, h, m, s, f);
    return w.Align().bytes();
  };
  // The first timestamp lacks hours; its time offset is skipped and the second is taken.
  BitWriter second;
  second.Bits(2, 2);
  // Not a full timestamp, so each unit has its own presence flag: seconds and minutes are there,
  // hours are not.
  second.Flag(true).Flag(false).Bits(5, 0).Flag(false).Flag(false).Flag(false).Bits(9, 1);
  second.Flag(true).Bits(6, 1).Flag(true).Bits(6, 1).Flag(false);
  // An offset length of 7 and its seven bits. Were they not skipped, the second timestamp would be
  // read from the wrong bit.
  second.Bits(5, 7).Bits(7, 0x55);
  seiFullClockTimestamp(second, 0, 3, 4, 5, 6);
  // Counting type 4 puts a semicolon before the frames, type 0 a colon. Seconds of 60 reject the
  // whole timestamp instead of being clamped, and a count of 0 leaves the text empty.
  const Case cases[] = {
      {"drop-frame counting", one(4, 10, 2, 3, 5), "10:02:03;05"},
      {"plain counting", one(0, 10, 2, 3, 5), "10:02:03:05"},
      {"second timestamp", second.Align().bytes(), "03:04:05:06"},
      {"seconds above 59", one(0, 1, 2, 60, 0), ""},
      {"no timestamps", Bytes{0x00}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hevcHDRInfo info;
    parseHEVCTimeCode(c.payload, &info);
    EXPECT_EQ(info.timeCode, c.want);
  }
  // Kept once set.
  hevcHDRInfo info;
  parseHEVCTimeCode(cases[1].payload, &info);
  parseHEVCTimeCode(one(0, 1, 1, 1, 1), &info);
  EXPECT_EQ(info.timeCode, "10:02:03:05");
}

TEST(HEVCSEI, Walks) {
  const Bytes cll = seiPrefixUnit({SEIMessage(144, seiBigEndianWords({1000, 400}))});
  const Bytes mdcv =
      seiPrefixUnit({SEIMessage(137, seiMasteringPayload({13250, 34500, 7500, 3000, 34000, 16000, 15635, 16450}, 10000000, 50))});
  // A NAL length of 0 in the middle ends the walk of the sample.
  Bytes prefixed = LengthPrefixed({cll}, 4);
  // Mastering data follows the zero length, so hasMastering staying false shows that the walk
  // stopped there, and maxCLL shows that the unit before it was kept.
  prefixed.insert(prefixed.end(), {0, 0, 0, 0});
  prefixed = Concat({prefixed, LengthPrefixed({mdcv}, 4)});
  hevcHDRInfo info;
  parseHEVCSampleHDR(prefixed, 4, &info);
  EXPECT_EQ(info.maxCLL, 1000u);
  EXPECT_FALSE(info.hasMastering);
  hevcHDRInfo both;
  parseHEVCSampleHDR(LengthPrefixed({cll, mdcv}, 2), 2, &both);
  EXPECT_TRUE(both.hasMastering);
  hevcHDRInfo annexb;
  // The middle unit has type 0x26 >> 1 = 19, not an SEI; it is passed over and the walk goes on to
  // the unit behind it.
  parseHEVCSampleHDR(AnnexB({cll, Bytes{0x26, 0x01, 0xAF}, mdcv}), 0, &annexb);
  EXPECT_TRUE(annexb.hasMastering);
  EXPECT_EQ(annexb.maxFALL, 400u);
  // A suffix SEI is read too; payload type 0xFF 0x04 is 259 and skipped.
  hevcHDRInfo suffix;
  // Type 0x50 >> 1 = 40 is the suffix SEI. The unknown message has to be skipped by its size for
  // the next one to be found, and its 1 and 2 must not end up as light levels.
  parseHEVCNAL(NAL({0x50, 0x01}, Concat({SEIMessage(259, seiBigEndianWords({1, 2})), SEIMessage(144, seiBigEndianWords({7, 8})), {0x80}})), &suffix);
  EXPECT_EQ(suffix.maxCLL, 7u);
  EXPECT_EQ(readNALSize(Bytes{1, 2, 3}, 0, 3), 0x010203u);
  // Three bytes from offset 1 would need a fourth, so the result is 0, as it is for the
  // unsupported size 5 below.
  EXPECT_EQ(readNALSize(Bytes{1, 2, 3}, 1, 3), 0u);
  EXPECT_EQ(readNALSize(Bytes{1, 2, 3}, 0, 5), 0u);
  EXPECT_EQ(findAnnexBStart(Bytes{5, 0, 0, 1}, 0), 4);
  // The longer start code with three zeros also yields the offset after its 1 byte, here 5.
  EXPECT_EQ(findAnnexBStart(Bytes{5, 0, 0, 0, 1}, 0), 5);
  EXPECT_EQ(findAnnexBStart(Bytes{5, 0, 0}, 0), -1);
  parseHEVCSampleHDR(cll, 4, nullptr);  // an absent record does nothing
}

// Only the first eight of the sixteen UUID bytes vary. The other half is filler, so the x265 cases
// that are seen show that recognition does not depend on it.
Bytes seiX265Payload(std::string_view text, bool x265_uuid = true) {
  Bytes p = x265_uuid ? Bytes{0x2C, 0xA2, 0xDE, 0x09, 0xB5, 0x17, 0x47, 0xDB} : Bytes(8, 0x11);
  p.insert(p.end(), 8, 0x77);
  p.insert(p.end(), text.begin(), text.end());
  return p;
}

TEST(X265Settings, InfoStrings) {
  using namespace std::string_view_literals;
  struct Case {
    const char* name;
    Bytes payload;
    std::string library, settings;
    bool seen;
  };
  // Picture size, fps and bitdepth are dropped from the settings and the rest is joined with
  // slashes. The library keeps "10bit" but loses "8bpp". A zero at the end is accepted, while one
  // inside the text leaves all fields unset, even x265Seen. The sv suffix is needed on those
  // literals because a plain one would end at its first zero.
  const Case cases[] = {
      {"3.4", seiX265Payload("x265 (build 179) - 3.4:[Linux][GCC 9.3.0][64 bit] 10bit - H.265/HEVC codec - Copyright "
                          "2013-2018 (c) Multicoreware, Inc - http://x265.org - options: 3840x2160 fps=24000/1001 "
                          "bitdepth=10 wpp ctu=64 rd=3 psy-rd=2.00\0"sv),
       "x265 3.4:[Linux][GCC 9.3.0][64 bit] 10bit", "wpp / ctu=64 / rd=3 / psy-rd=2.00", true},
      {"8bpp", seiX265Payload("x265 (build 40) - 1.4+1-5ba1e8a8d3c2:[Windows][GCC 4.8.3][64 bit] 8bpp - H.265/HEVC codec - "
                           "options: 1920x1080 fps=24000/1001 wpp"),
       "x265 1.4+1-5ba1e8a8d3c2:[Windows][GCC 4.8.3][64 bit]", "wpp", true},
      {"name only", seiX265Payload("x265 (build 179)"), "x265", "", true},
      {"zero inside", seiX265Payload("x265 (build 179) - 3.4\0 - options: wpp"sv), "", "", false},
      {"uuid only", seiX265Payload(""), "", "", false},
      {"other uuid", seiX265Payload("x265 (build 179) - 3.4", false), "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hevcHDRInfo info;
    parseHEVCUserDataUnregistered(c.payload, &info);
    EXPECT_EQ(info.x265Seen, c.seen);
    EXPECT_EQ(info.x265Library, c.library);
    EXPECT_EQ(info.x265Settings, c.settings);
  }
  hevcHDRInfo info;
  parseHEVCUserDataUnregistered(cases[0].payload, &info);
  // A second x265 message must not replace the settings of the first.
  parseHEVCUserDataUnregistered(seiX265Payload("x265 (build 200) - 4.0 - options: no-wpp"), &info);
  EXPECT_EQ(info.x265Settings, "wpp / ctu=64 / rd=3 / psy-rd=2.00");
  // Spaces and parentheses sort below '0' and are trimmed from both ends; the text between is
  // untouched.
  EXPECT_EQ(trimBytesBelow("  (x265)  ", '0'), "x265");
  // Nothing is left once size, fps and bitdepth are removed.
  EXPECT_EQ(parseX265Options("options: 720x576 fps=25/1 bitdepth=8 "), "");
}

TEST(X265Settings, ATEMEIdentification) {
  hevcHDRInfo info;
  // Recognised by its text under a UUID that is not x265's. The outer spaces go, and the last word
  // becomes the version.
  parseHEVCUserDataUnregistered(seiX265Payload("  ATEME Titan KFE 4.2  ", false), &info);
  EXPECT_EQ(info.encoderName, "ATEME Titan KFE");
  EXPECT_EQ(info.encoderVersion, "4.2");
  EXPECT_EQ(info.encoderLibrary, "ATEME Titan KFE 4.2");
  hevcHDRInfo bare;
  // With no version after the product name, the name stays empty too.
  parseHEVCUserDataUnregistered(seiX265Payload("ATEME Titan KFE   ", false), &bare);
  EXPECT_EQ(bare.encoderName, "");
}

}  // namespace
}  // namespace pomex::darodirar::analyser
