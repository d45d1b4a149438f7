/*
 * Builds short RBSPs bit by bit and checks what the head readers take from them. Parameter sets
 * and slice headers each have a table mixing complete heads with ones cut at a chosen field. The
 * slice test runs both slice readers on one bitReader, since the type is read from where the head
 * stopped.
 */
#include "darodirar/analyser/codec/hevc_picture_heads.h"

#include <gtest/gtest.h>

#include "testing/video_bits.h"

namespace pomex::darodirar::analyser {
namespace {

using namespace testing::videotest;

// An SPS RBSP up to its id: vps id, max_sub_layers_minus1, nesting, the profile_tier_level.
Bytes spsHead(uint64_t id, bool subLayer, size_t keepBytes = SIZE_MAX) {
  BitWriter w;
  // These fields fill one byte and the general profile and level below fill twelve, so without a
  // sub-layer the id starts at byte 13.
  w.Bits(4, 0).Bits(3, subLayer ? 1 : 0).Bit(1);
  w.Bits(2, 0).Bit(0).Bits(5, 2).Bits(32, 0x20000000).Bits(48, 0).Bits(8, 153);
  // The sub-layer carries a profile and no level; the unused sub-layer slots are padded.
  if (subLayer) w.Bit(1).Bit(0).Bits(14, 0).Bits(2, 0).Bit(0).Bits(5, 2).Bits(32, 0).Bits(48, 0);
  w.UE(id).Trailing();
  Bytes b = w.bytes();
  // The SIZE_MAX default keeps every byte; a smaller keepBytes cuts the end off.
  if (keepBytes < b.size()) b.resize(keepBytes);
  return b;
}

TEST(HEVCPictureHeads, SequenceAndPictureParameterSets) {
  struct SPSCase {
    const char* name;
    Bytes rbsp;
    hevcSPSHead want;
  };
  // Keeping 8 bytes ends inside the profile's 48-bit run. Keeping 13 holds the whole profile and
  // level but no bit of the id.
  const SPSCase spsCases[] = {
      {"one layer", spsHead(3, false), {3, true}},
      {"a sub-layer with its own profile", spsHead(15, true), {15, true}},
      {"cut inside the profile", spsHead(3, false, 8), {0, false}},
      {"cut before the id", spsHead(40, false, 13), {0, false}},
  };
  for (const SPSCase& c : spsCases) {
    SCOPED_TRACE(c.name);
    const hevcSPSHead got = readHEVCSPSHead(c.rbsp);
    EXPECT_EQ(got.ok, c.want.ok);
    EXPECT_EQ(got.spsId, c.want.spsId);
  }

  struct PPSCase {
    const char* name;
    Bytes rbsp;
    hevcPPSHead want;
  };
  // In the "extra bits cut" row the fields take 3 + 3 + 1 + 1 bits, exactly one byte, so no
  // padding is left that could be read as the extra bits.
  const PPSCase ppsCases[] = {
      {"plain", BitWriter().UE(0).UE(0).Bit(0).Bit(0).Bits(3, 0).Trailing().bytes(), {0, 0, false, false, 0, true}},
      {"every flag",
       BitWriter().UE(63).UE(15).Bit(1).Bit(1).Bits(3, 7).Trailing().bytes(),
       {63, 15, true, true, 7, true}},
      {"extra bits cut", BitWriter().UE(2).UE(1).Bit(1).Bit(0).bytes(), {}},
      {"empty", {}, {}},
  };
  for (const PPSCase& c : ppsCases) {
    SCOPED_TRACE(c.name);
    const hevcPPSHead got = readHEVCPPSHead(c.rbsp);
    EXPECT_EQ(got.ok, c.want.ok);
    // For a refused head only ok is compared.
    if (!c.want.ok) continue;
    EXPECT_EQ(got.ppsId, c.want.ppsId);
    EXPECT_EQ(got.spsId, c.want.spsId);
    EXPECT_EQ(got.dependentSliceSegmentsEnabled, c.want.dependentSliceSegmentsEnabled);
    EXPECT_EQ(got.outputFlagPresent, c.want.outputFlagPresent);
    EXPECT_EQ(got.numExtraSliceHeaderBits, c.want.numExtraSliceHeaderBits);
  }
}

TEST(HEVCPictureHeads, SliceSegments) {
  // 19 and 21 lie in the IRAP range 16 to 23, and 1 lies outside it.
  constexpr uint8_t kTrailR = 1, kIDR = 19, kCRA = 21;
  struct Case {
    const char* name;
    uint8_t nalType;
    Bytes rbsp;
    uint8_t extraBits;
    hevcSliceHead head;
    int64_t sliceType;  // read only after a first segment's head
  };
  // 0xC0 holds the first-segment flag, PPS id 0 as a single 1 bit, and then six zeros that never
  // complete a slice type. With 0x80 the IDR flag takes the second bit, and the zeros after it
  // never complete a PPS id.
  const Case cases[] = {
      {"P slice", kTrailR, BitWriter().Bit(1).UE(4).UE(1).Trailing().bytes(), 0, {true, 4, true}, 1},
      // The IRAP flag sits between the first-segment flag and the PPS id.
      {"IDR", kIDR, BitWriter().Bit(1).Bit(1).UE(2).UE(2).Trailing().bytes(), 0, {true, 2, true}, 2},
      {"CRA with extra bits",
       kCRA,
       BitWriter().Bit(1).Bit(0).UE(0).Bits(2, 3).UE(0).Trailing().bytes(),
       2,
       {true, 0, true},
       0},
      {"a later segment", kTrailR, BitWriter().Bit(0).UE(5).Trailing().bytes(), 0, {false, 5, true}, -1},
      {"type cut", kTrailR, Bytes{0xC0}, 0, {true, 0, true}, -1},
      {"PPS id cut", kIDR, Bytes{0x80}, 0, {}, -1},
      {"empty", kTrailR, {}, 0, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bitReader br(c.rbsp);
    const hevcSliceHead got = readHEVCSliceHead(br, c.nalType);
    EXPECT_EQ(got.ok, c.head.ok);
    EXPECT_EQ(got.firstSliceSegmentInPic, c.head.firstSliceSegmentInPic);
    EXPECT_EQ(got.ppsId, c.head.ppsId);
    // In a later segment other fields follow the PPS id, so the type is not read and the -1 in
    // that row is never compared.
    if (got.ok && got.firstSliceSegmentInPic) {
      EXPECT_EQ(readHEVCFirstSliceType(br, c.extraBits), c.sliceType);
    }
  }
}

}  // namespace
}  // namespace pomex::darodirar::analyser
