/*
 * Runs the H.264 byte-stream readers over small streams assembled in memory and compares the
 * results with hand-worked values. The first tests cover the start code search and the unit walk,
 * on which the later ones build: stream description, slices per picture, time code and active
 * format. Units come from the shared builders, while the timing and format payloads are written
 * bit by bit or byte by byte here. Tables of named cases run under a scoped trace, so a failure
 * names its case.
 */
#include "darodirar/analyser/codec/h264_annexb.h"

#include <gtest/gtest.h>

#include "testing/h264_builders.h"

namespace pomex::darodirar::analyser {
namespace {

using namespace testing::videotest;

// Copies the units out of the views that the walk hands over, so the result does not depend on the
// lifetime of data. The visitor returns true because false would end the walk.
std::vector<Bytes> annexBUnits(const Bytes& data) {
  std::vector<Bytes> out;
  scanAnnexBNALs(data, [&](std::span<const uint8_t> nal) {
    out.emplace_back(nal.begin(), nal.end());
    return true;
  });
  return out;
}

TEST(H264AnnexB, StartCodesAndTheWalk) {
  // Mixes both start code lengths. The zero at index 5 belongs to the four-byte code, so the first
  // unit must end at 0xAA.
  const Bytes mixed = {0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68, 0xBB, 0, 0, 1, 0x65, 0xCC};
  EXPECT_EQ(annexBUnits(mixed), (std::vector<Bytes>{{0x67, 0xAA}, {0x68, 0xBB}, {0x65, 0xCC}}));
  // A three-byte code at the very end is not found at all, so neither buffer yields a unit.
  EXPECT_TRUE(annexBUnits(Bytes{0, 0, 1}).empty());
  EXPECT_TRUE(annexBUnits(Bytes{0x55, 0, 0, 1}).empty());
  // Zeros before a start code beyond its own stay with the earlier unit.
  EXPECT_EQ(annexBUnits(Bytes{0, 0, 1, 0x67, 0, 0, 0, 0, 1, 0x68}),
            (std::vector<Bytes>{{0x67, 0}, {0x68}}));
  // Five zeros precede the 1: the four-byte code takes three of them and the other two remain in
  // the unit.
  EXPECT_EQ(annexBUnits(Bytes{0, 0, 1, 0x67, 0, 0, 0, 0, 0, 1, 0x68}),
            (std::vector<Bytes>{{0x67, 0, 0}, {0x68}}));

  // Unlike the three-byte code two lines below, a four-byte code is reported even when it ends the
  // data.
  EXPECT_EQ(findAnnexBStartCode(Bytes{9, 0, 0, 0, 1}, 0).index, 1);
  EXPECT_EQ(findAnnexBStartCode(Bytes{9, 0, 0, 0, 1}, 0).length, 4);
  EXPECT_EQ(findAnnexBStartCode(Bytes{9, 0, 0, 1}, 0).index, -1);  // nothing follows it
  EXPECT_EQ(findAnnexBStartCode(Bytes{9, 0, 0, 1, 5}, 0).length, 3);
  // The visitor stops the walk.
  int seen = 0;
  // The second call returns 2 < 2, which is false, so the third unit of mixed is never visited.
  scanAnnexBNALs(mixed, [&](std::span<const uint8_t>) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);
}

// A buffer cut where its collection stopped: the held-back tail never joins a unit, and a
// start code with nothing after it is none.
TEST(H264AnnexB, WalkOptionsAtTheEnd) {
  // Two option sets separate the effects: payloadOnly changes just how a final start code is
  // judged, while cut also withholds three bytes.
  const annexBWalkOptions cut{.heldBackTail = 3, .codeNeedsPayload = true};
  const annexBWalkOptions payloadOnly{.heldBackTail = 0, .codeNeedsPayload = true};
  struct Case {
    const char* name;
    Bytes data;
    annexBWalkOptions options;
    std::vector<Bytes> units;
  };
  // With cut, eight bytes leave a tail limit of 5, so a unit beginning at 3 keeps two bytes. Five
  // bytes leave a limit of 2, before the unit's begin, and nothing is visited. Where the final
  // four-byte code counts as none, its bytes fall to the unit, and holding back three of the nine
  // leaves only one zero of them.
  const Case cases[] = {
      {"whole by default", {0, 0, 1, 0x40, 0x01, 0xAA, 0xBB, 0xCC}, {}, {{0x40, 0x01, 0xAA, 0xBB, 0xCC}}},
      {"tail held back", {0, 0, 1, 0x40, 0x01, 0xAA, 0xBB, 0xCC}, cut, {{0x40, 0x01}}},
      {"a unit inside the tail", {0, 0, 1, 0x40, 0xAA}, cut, {}},
      {"four-byte code at the end ends a unit", {0, 0, 1, 0x40, 0xAA, 0, 0, 0, 1}, {}, {{0x40, 0xAA}}},
      {"four-byte code at the end is none", {0, 0, 1, 0x40, 0xAA, 0, 0, 0, 1}, payloadOnly, {{0x40, 0xAA, 0, 0, 0, 1}}},
      {"and the tail is held back", {0, 0, 1, 0x40, 0xAA, 0, 0, 0, 1}, cut, {{0x40, 0xAA, 0}}},
      {"units before the tail are whole",
       {0, 0, 1, 0x42, 0x01, 0, 0, 1, 0x44, 0x01, 0x77, 0x88, 0x99},
       cut,
       {{0x42, 0x01}, {0x44, 0x01}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> got;
    scanAnnexBNALs(c.data, c.options, [&](std::span<const uint8_t> nal) {
      got.emplace_back(nal.begin(), nal.end());
      return true;
    });
    EXPECT_EQ(got, c.units);
  }
}

TEST(H264AnnexB, StreamDescription) {
  SPSParams p;
  p.frame_mbs_only = false;
  p.mbaff = true;
  // With frame_mbs_only off, a map unit spans two macroblock rows: 34 units make 68 rows, or 1088
  // luma lines before any cropping.
  p.height_map_units_minus1 = 33;
  const Bytes good = AnnexB({SPSNAL(p), PPSNAL(true), SliceNAL(5, 0, 7)});
  const h264AnnexBDetails d = parseH264AnnexBDetails(good);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.config.profile, "High");
  EXPECT_EQ(d.config.level, "L4.1");
  // A byte stream has start codes in place of length prefixes, so the length size and the
  // parameter set list stay unset.
  EXPECT_EQ(d.config.nalLengthSize, 0);
  EXPECT_TRUE(d.config.parameterSets.empty());
  // Scan type before "Standard", no colour.
  ASSERT_GE(d.fields.size(), 5u);
  EXPECT_EQ(d.fields[4], (Field{"Scan type", "MBAFF"}));

  struct Case {
    const char* name;
    Bytes data;
  };
  // Baseline has no CABAC, so this SPS fails beside a PPS that turns it on and passes below beside
  // one that does not.
  SPSParams baseline;
  baseline.profile_idc = 66;
  SPSParams bad_level;
  bad_level.level_idc = 14;
  SPSParams unnamed;
  unnamed.profile_idc = 118;
  Bytes forbidden = SPSNAL(p);
  // Sets the forbidden bit of the NAL header; the stream must fail although its PPS and slice are
  // intact.
  forbidden[0] |= 0x80;
  const Case rejected[] = {
      {"no slice", AnnexB({SPSNAL(p), PPSNAL(true)})},
      {"no PPS", AnnexB({SPSNAL(p), SliceNAL(5, 0, 7)})},
      {"baseline with CABAC", AnnexB({SPSNAL(baseline), PPSNAL(true), SliceNAL(5, 0, 7)})},
      {"invalid level", AnnexB({SPSNAL(bad_level), PPSNAL(true), SliceNAL(5, 0, 7)})},
      {"unnamed profile", AnnexB({SPSNAL(unnamed), PPSNAL(true), SliceNAL(5, 0, 7)})},
      {"forbidden bit", AnnexB({forbidden, PPSNAL(true), SliceNAL(5, 0, 7)})},
  };
  // A rejected stream must also come back without fields or profile, so that no partial
  // description is left to be shown.
  for (const Case& c : rejected) {
    SCOPED_TRACE(c.name);
    const h264AnnexBDetails r = parseH264AnnexBDetails(c.data);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.fields.empty());
    EXPECT_TRUE(r.config.profile.empty());
  }
  EXPECT_TRUE(parseH264AnnexBDetails(AnnexB({SPSNAL(baseline), PPSNAL(false), SliceNAL(1, 0, 5)})).ok);
  // Level 9 stands for 1b and 62 for 6.2, the highest accepted here; 14 lies between the valid 13
  // and 20.
  EXPECT_TRUE(isValidAVCLevel(9));
  EXPECT_FALSE(isValidAVCLevel(14));
  EXPECT_TRUE(isValidAVCLevel(62));
  EXPECT_FALSE(isValidAVCLevel(63));
}

TEST(H264AnnexB, SlicesPerPicture) {
  // Slices of one picture start at macroblocks 0, 120, 240 and so on. The return to 0 marks the
  // next picture, which is what lets the count work without delimiters.
  auto pictures = [](int count, int slices, bool delimiters) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
      if (delimiters) out = Concat({out, AnnexB({Bytes{0x09, 0xF0}})});
      for (int s = 0; s < slices; ++s) out = Concat({out, AnnexB({SliceNAL(1, static_cast<uint64_t>(s) * 120, 5)})});
    }
    return out;
  };
  EXPECT_EQ(h264SliceCountAnnexB(pictures(10, 4, true)), 4);
  EXPECT_EQ(h264SliceCountAnnexB(pictures(10, 4, false)), 4);
  // Four and two slices occur in five pictures each, and the tie must give 4. In the next line six
  // pictures against five let the smaller number win.
  EXPECT_EQ(h264SliceCountAnnexB(Concat({pictures(5, 4, true), pictures(5, 2, true)})), 4);
  EXPECT_EQ(h264SliceCountAnnexB(Concat({pictures(6, 2, true), pictures(5, 4, true)})), 2);
  EXPECT_EQ(h264SliceCountAnnexB(AnnexB({SPSNAL({})})), 0);
  EXPECT_EQ(h264FirstMBInSlice(Bytes{0x65}).ok, false);
  EXPECT_EQ(h264FirstMBInSlice(SliceNAL(1, 360, 0)).value, 360u);
}

// Builds a payload with a single clock timestamp, whatever pic_struct says. The time is passed as
// hours, minutes, seconds, frames but written frames first and hours last, as the syntax orders
// it. The delay and time_offset widths are fixed at 24 bits, so the SPS used for parsing must
// state the same lengths.
Bytes h264PicTimingPayload(uint64_t pic_struct, bool full, uint64_t counting_type, uint64_t h, uint64_t m, uint64_t s, uint64_t f,
                bool delays = false) {
  BitWriter w;
  if (delays) w.Bits(24, 1).Bits(24, 2);
  w.Bits(4, pic_struct).Flag(true).Bits(2, 0).Flag(false).Bits(5, counting_type).Flag(full).Flag(false).Flag(false).Bits(8, f);
  if (full) {
    w.Bits(6, s).Bits(6, m).Bits(5, h);
  } else {
    w.Flag(true).Bits(6, s).Flag(true).Bits(6, m).Flag(false);  // no hours
  }
  w.Bits(24, 0);  // time_offset
  w.Trailing();
  return w.bytes();
}

TEST(H264AnnexB, PictureTimingTimeCode) {
  h264SPSInfo sps;
  sps.PicStructPresent = true;
  sps.TimeOffsetLength = 24;
  // Counting type 4 drops frame numbers, which the text shows by a semicolon before the frames.
  EXPECT_EQ(parseH264PicTimingTimeCode(h264PicTimingPayload(0, true, 4, 1, 2, 3, 4), sps).text, "01:02:03;04");
  EXPECT_EQ(parseH264PicTimingTimeCode(h264PicTimingPayload(0, true, 0, 1, 2, 3, 4), sps).text, "01:02:03:04");
  EXPECT_FALSE(parseH264PicTimingTimeCode(h264PicTimingPayload(0, false, 0, 1, 2, 3, 4), sps).ok);
  EXPECT_FALSE(parseH264PicTimingTimeCode(h264PicTimingPayload(9, true, 0, 1, 2, 3, 4), sps).ok);
  // The payload now opens with 48 bits of delays, which the parser can skip only by the lengths in
  // the SPS.
  sps.CpbDpbDelaysPresent = true;
  sps.CpbRemovalDelayLength = sps.DpbOutputDelayLength = 24;
  EXPECT_EQ(parseH264PicTimingTimeCode(h264PicTimingPayload(0, true, 0, 10, 20, 30, 5, true), sps).text, "10:20:30:05");
  // Differs from the SPS that just succeeded in one flag alone, so the failure can come only from
  // that flag.
  h264SPSInfo no_struct = sps;
  no_struct.PicStructPresent = false;
  EXPECT_FALSE(parseH264PicTimingTimeCode(h264PicTimingPayload(0, true, 0, 1, 2, 3, 4, true), no_struct).ok);

  // pic_struct 3 has two clock timestamps: a first one without hours decides.
  BitWriter two;
  two.Bits(4, 3).Flag(true).Bits(2, 0).Flag(false).Bits(5, 0).Flag(false).Flag(false).Flag(false).Bits(8, 1);
  two.Flag(true).Bits(6, 1).Flag(true).Bits(6, 1).Flag(false).Bits(24, 0);
  // The second timestamp is complete, so a parser that went on to it after the first would wrongly
  // succeed.
  two.Flag(true).Bits(2, 0).Flag(false).Bits(5, 0).Flag(true).Flag(false).Flag(false).Bits(8, 2).Bits(6, 1).Bits(6, 1).Bits(5, 1).Bits(24, 0);
  two.Trailing();
  h264SPSInfo plain;
  plain.PicStructPresent = true;
  plain.TimeOffsetLength = 24;
  EXPECT_FALSE(parseH264PicTimingTimeCode(two.bytes(), plain).ok);

  // In a stream: the first ok message wins; other SEI messages are passed over.
  const Bytes sei = NAL({0x06}, Concat({SEIMessage(5, Bytes(20, 'x')), SEIMessage(1, h264PicTimingPayload(0, true, 0, 0, 0, 7, 1)),
                                        SEIMessage(1, h264PicTimingPayload(0, true, 0, 0, 0, 8, 1)), {0x80}}));
  EXPECT_EQ(h264TimeCodeFromAnnexB(AnnexB({sei}), plain), "00:00:07:01");
  // The same messages give nothing with a default SPS, since the payload layout depends on its
  // fields.
  EXPECT_EQ(h264TimeCodeFromAnnexB(AnnexB({sei}), h264SPSInfo{}), "");
}

// With a four-character id the payload has nine bytes and the format code sits in the last. Its
// upper four bits are set, so a reader that forgets to mask them gets a wrong code.
Bytes h264AFDPayload(std::string_view id, uint8_t flag_byte, uint8_t afd, uint8_t provider_low = 0x31) {
  Bytes p = {0xB5, 0x00, provider_low};
  p.insert(p.end(), id.begin(), id.end());
  p.push_back(flag_byte);
  p.push_back(static_cast<uint8_t>(0xF0 | afd));
  return p;
}

TEST(H264AnnexB, ActiveFormatDescription) {
  struct Case {
    const char* name;
    Bytes payload;
    uint8_t want;
  };
  const Case cases[] = {
      {"AFD", h264AFDPayload("DTG1", 0x41, 10), 10},
      {"active_format_flag 0", h264AFDPayload("DTG1", 0x01, 10), 0},
      {"GA94 identifier", h264AFDPayload("GA94", 0x41, 10), 0},
      {"other provider", h264AFDPayload("DTG1", 0x41, 10, 0x3C), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(h264ActiveFormatDescriptionFromAnnexB(AnnexB({NAL({0x06}, Concat({SEIMessage(4, c.payload), {0x80}}))})),
              c.want);
  }
  // A payload of 8 bytes is too short; the next unit's message is found.
  Bytes short_payload = h264AFDPayload("DTG1", 0x41, 9);
  // Cuts off exactly the byte with the format code 9; the search has to go on to the next unit and
  // return 13.
  short_payload.resize(8);
  EXPECT_EQ(h264ActiveFormatDescriptionFromAnnexB(AnnexB({NAL({0x06}, SEIMessage(4, short_payload)),
                                                          NAL({0x06}, SEIMessage(4, h264AFDPayload("DTG1", 0x41, 13)))})),
            13);
}

}  // namespace
}  // namespace pomex::darodirar::analyser
