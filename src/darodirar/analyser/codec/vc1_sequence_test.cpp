/*
 * Builds synthetic VC-1 headers bit by bit and checks what the sequence parsers and the picture
 * reader make of them. Each test fills a parameter struct, vc1TestSequence turns it into bytes
 * with a start code on either side, and the parsed fields are compared with values worked out by
 * hand. Hand-written byte arrays cover what the builder does not produce, such as headers cut
 * short or broken off by another start code. The last test runs one stream through the picture
 * reader in large pieces and then byte by byte.
 */
#include "darodirar/analyser/codec/vc1_sequence.h"

#include <gtest/gtest.h>

#include <optional>

#include "darodirar/analyser/codec/vc1_picture.h"
#include "testing/video_bits.h"

namespace pomex::darodirar::analyser {
namespace {

using namespace testing::videotest;

// Sizes are in coded form, half the real size less one: 959 gives (959 + 1) * 2 = 1920 and 539
// gives 1080. Aspect, frame rate and colour are written only with display_ext set. frame_rate_exp
// and frame_rate_nr_dr are alternatives, so a test sets at most one.
struct VC1TestParams {
  uint64_t profile = 3, level = 3, colordiff = 1, width = 959, height = 539;
  bool interlace = false;
  bool display_ext = false;
  std::optional<uint64_t> aspect;
  uint64_t aspect_h = 0, aspect_v = 0;
  std::optional<uint64_t> frame_rate_exp;
  std::optional<std::pair<uint64_t, uint64_t>> frame_rate_nr_dr;
  bool colour = false;
  std::vector<uint64_t> buckets;
  uint64_t buffer_exponent = 3;
};

// Writes the fields in Advanced profile order whatever the profile value, so the header parser
// must reject other profiles by the profile bits alone.
Bytes vc1TestSequence(const VC1TestParams& p) {
  BitWriter w;
  w.Bits(2, p.profile).Bits(3, p.level).Bits(2, p.colordiff).Bits(3, 7).Bits(5, 31).Flag(false);
  // INTERLACE lands on bit 41 counted from 0 (16 + 24 + 1), the second bit of the sixth byte. A
  // header therefore needs six bytes to state its scan type.
  w.Bits(12, p.width).Bits(12, p.height).Flag(false).Flag(p.interlace).Bits(4, 0).Flag(p.display_ext);
  if (p.display_ext) {
    w.Bits(14, 1919).Bits(14, 1079).Flag(p.aspect.has_value());
    if (p.aspect) {
      w.Bits(4, *p.aspect);
      // Code 15 is the escape for an explicit ratio, and only then do the two 8-bit terms follow.
      if (*p.aspect == 15) w.Bits(8, p.aspect_h).Bits(8, p.aspect_v);
    }
    w.Flag(p.frame_rate_exp || p.frame_rate_nr_dr);
    if (p.frame_rate_exp) w.Flag(true).Bits(16, *p.frame_rate_exp);
    if (p.frame_rate_nr_dr) w.Flag(false).Bits(8, p.frame_rate_nr_dr->first).Bits(4, p.frame_rate_nr_dr->second);
    w.Flag(p.colour);
    if (p.colour) w.Byte(1).Byte(1).Byte(1);
  }
  w.Flag(!p.buckets.empty());
  if (!p.buckets.empty()) {
    w.Bits(5, p.buckets.size()).Bits(4, 2).Bits(4, p.buffer_exponent);
    for (uint64_t b : p.buckets) w.Bits(16, 5000).Bits(16, b);
  }
  w.Trailing();
  // The leading 0x12 keeps the start code off offset 0, so the parser has to search for it. The
  // entry point start code 00 00 01 0E ends the header.
  return Concat({Bytes{0x12, 0x00, 0x00, 0x01, 0x0F}, w.bytes(), Bytes{0x00, 0x00, 0x01, 0x0E, 0xAA}});
}

TEST(VC1Sequence, Fields) {
  VC1TestParams p;
  p.display_ext = true;
  p.aspect = 13;
  p.frame_rate_nr_dr = {{2, 1}};
  p.colour = true;
  p.buckets = {999, 1999};
  p.interlace = true;
  const vc1SequenceResult r = parseVC1AnnexBMeta(vc1TestSequence(p));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.info.profile, "Advanced");
  EXPECT_EQ(r.info.level, 3);
  EXPECT_EQ(r.info.width, 1920u);
  EXPECT_EQ(r.info.height, 1080u);
  EXPECT_EQ(r.info.chroma, "4:2:0");
  EXPECT_EQ(r.info.scanType, "Interlaced");
  EXPECT_DOUBLE_EQ(r.info.pixelAspectRatio, 160.0 / 99);
  EXPECT_EQ(r.info.frameRateNum, 25000);
  EXPECT_EQ(r.info.frameRateDen, 1000);
  EXPECT_DOUBLE_EQ(r.info.frameRate, 25.0);
  // The largest bucket counts, not the first or the sum: (1999 + 1) * 2^(3 + 1) = 32000, where 999
  // alone would give 16000.
  EXPECT_EQ(r.info.bufferSize, 32000u);
}

TEST(VC1Sequence, Variants) {
  VC1TestParams exp;
  exp.display_ext = true;
  exp.frame_rate_exp = 1919;
  EXPECT_DOUBLE_EQ(parseVC1AnnexBMeta(vc1TestSequence(exp)).info.frameRate, 30.0);
  // The exponent form fills frameRate only, so the fraction stays at 0.
  EXPECT_EQ(parseVC1AnnexBMeta(vc1TestSequence(exp)).info.frameRateNum, 0);
  VC1TestParams bad_nr;
  bad_nr.display_ext = true;
  bad_nr.frame_rate_nr_dr = {{8, 2}};
  // Numerator code 8 has no rate here and leaves the frame rate at 0.
  EXPECT_EQ(parseVC1AnnexBMeta(vc1TestSequence(bad_nr)).info.frameRate, 0);
  VC1TestParams ntsc;
  ntsc.display_ext = true;
  ntsc.frame_rate_nr_dr = {{1, 2}};
  // Codes 1 and 2 select 24000 / 1001.
  EXPECT_NEAR(parseVC1AnnexBMeta(vc1TestSequence(ntsc)).info.frameRate, 23.976, 0.001);
  VC1TestParams explicit_zero;
  explicit_zero.display_ext = true;
  explicit_zero.aspect = 15;
  explicit_zero.aspect_v = 9;
  // A zero term in an explicit ratio gives square pixels instead of 0 / 9. Once both terms are set
  // they are used as written, 16 / 9.
  EXPECT_DOUBLE_EQ(parseVC1AnnexBMeta(vc1TestSequence(explicit_zero)).info.pixelAspectRatio, 1.0);
  explicit_zero.aspect_h = 16;
  EXPECT_DOUBLE_EQ(parseVC1AnnexBMeta(vc1TestSequence(explicit_zero)).info.pixelAspectRatio, 16.0 / 9);
  VC1TestParams plain;
  plain.colordiff = 2;
  const vc1SequenceResult r = parseVC1AnnexBMeta(vc1TestSequence(plain));
  EXPECT_EQ(r.info.chroma, "");
  EXPECT_EQ(r.info.pixelAspectRatio, 0);
  EXPECT_EQ(r.info.bufferSize, 0u);
  EXPECT_EQ(r.info.scanType, "Progressive");
}

TEST(VC1Sequence, FailuresAndShortData) {
  for (uint64_t profile : {0, 1}) {
    VC1TestParams p;
    p.profile = profile;
    EXPECT_FALSE(parseVC1AnnexBMeta(vc1TestSequence(p)).ok);
  }
  EXPECT_FALSE(parseVC1AnnexBMeta(Bytes{0x00, 0x00, 0x01, 0x0F}).ok);
  EXPECT_FALSE(parseVC1AnnexBMeta(Bytes{0x00, 0x00, 0x01, 0x0E, 0xC0}).ok);
  // 0xC0 is profile 3, level 0 and nothing more of use. The sizes must stay 0, since missing bits
  // taken as zeros would give (0 + 1) * 2 = 2.
  const vc1SequenceResult r = parseVC1AnnexBMeta(Bytes{0x00, 0x00, 0x01, 0x0F, 0xC0});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.info.level, 0);
  EXPECT_EQ(r.info.chroma, "");
  EXPECT_EQ(r.info.width, 0u);
  EXPECT_EQ(r.info.height, 0u);
  EXPECT_EQ(r.info.scanType, "Progressive");
}

// The head reader keeps the profile 1 header that parseVC1AnnexBMeta turns down.
TEST(VC1Sequence, EveryHeaderHead) {
  VC1TestParams main;
  main.profile = 1;
  main.level = 2;
  VC1TestParams interlaced;
  interlaced.interlace = true;
  const Bytes two = Concat({vc1TestSequence(main), vc1TestSequence(interlaced)});
  const std::vector<vc1SequenceHead> heads = readVC1SequenceHeads(two);
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0].profile, 1);
  EXPECT_EQ(heads[0].level, 2);
  EXPECT_TRUE(heads[0].hasScanType);
  EXPECT_FALSE(heads[0].interlaced);
  EXPECT_EQ(heads[1].profile, 3);
  EXPECT_TRUE(heads[1].interlaced);
  // A header cut short keeps its profile and level; one with no byte after its start code is
  // none, and a start code read inside a header ends it.
  const std::vector<vc1SequenceHead> cut = readVC1SequenceHeads(Bytes{0x00, 0x00, 0x01, 0x0F, 0xD0, 0x00});
  ASSERT_EQ(cut.size(), 1u);
  // 0xD0 is 11 010 000: profile 3, level 2.
  EXPECT_EQ(cut[0].level, 2);
  EXPECT_FALSE(cut[0].hasScanType);
  EXPECT_TRUE(readVC1SequenceHeads(Bytes{0x00, 0x00, 0x01, 0x0F}).empty());
  const std::vector<vc1SequenceHead> inner =
      readVC1SequenceHeads(Bytes{0x00, 0x00, 0x01, 0x0F, 0xC8, 0x00, 0x00, 0x01, 0x0F, 0x40, 0, 0, 0, 0, 0x40});
  ASSERT_EQ(inner.size(), 2u);
  // Even with the inner start code counted, the first header has only the five bytes C8 00 00 01
  // 0F, one short of INTERLACE.
  EXPECT_FALSE(inner[0].hasScanType);
  EXPECT_EQ(inner[1].profile, 1);
  // 0x40 as the sixth byte sets just the INTERLACE bit.
  EXPECT_TRUE(inner[1].interlaced);
}

// The picture reader stops at the byte that completes a type and reads the same however the
// bytes are split; an interlaced sequence header met in one call holds for the next.
TEST(VC1Picture, StreamedReads) {
  VC1TestParams interlaced;
  interlaced.interlace = true;
  const Bytes stream = Concat({vc1TestSequence(interlaced), Bytes{0, 0, 1, 0x0D, 0xFC, 0},
                               Bytes{0, 0, 1, 0x0D, 0xB0, 0, 0, 0, 0, 0, 1, 0x0D, 0x00, 0, 0, 0}});
  vc1PictureTypeReader whole;
  const vc1PictureTypeReader::result first = whole.read(stream);
  EXPECT_EQ(first.type, vc1PictureType::I);  // the field-interlaced skipped picture names none
  // The eight bytes left over are the last picture's start code and the four bytes after it.
  EXPECT_EQ(first.read, stream.size() - 8);
  EXPECT_EQ(whole.read(std::span(stream).subspan(first.read)).type, vc1PictureType::P);
  vc1PictureTypeReader bytewise;
  std::vector<vc1PictureType> types;
  for (uint8_t b : stream) {
    const vc1PictureTypeReader::result r = bytewise.read(std::span(&b, 1));
    EXPECT_EQ(r.read, 1u);
    if (r.type != vc1PictureType::none) types.push_back(r.type);
  }
  EXPECT_EQ(types, (std::vector<vc1PictureType>{vc1PictureType::I, vc1PictureType::P}));
}

}  // namespace
}  // namespace pomex::darodirar::analyser
