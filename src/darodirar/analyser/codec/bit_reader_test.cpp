/*
 * Checks the video bit reader on hand-made bytes and on streams built with BitWriter: plain reads,
 * Exp-Golomb codes, scaling lists and the removal of emulation-prevention bytes. Several tests
 * place a known code behind the structure under test and read it back, which proves that the
 * reader stopped at the right bit.
 */
#include "darodirar/analyser/codec/bit_reader.h"

#include <gtest/gtest.h>

#include "testing/video_bits.h"

namespace pomex::darodirar::analyser {
namespace {

using testing::videotest::BitWriter;
using testing::videotest::Bytes;

TEST(VideoBitReader, PlainReadsAndTheEndOfData) {
  {
    bitReader br(std::span<const uint8_t>{});
    EXPECT_EQ(br.readBitsValue(8), kBitReaderEnd);
    EXPECT_EQ(br.pos(), 0);
    EXPECT_EQ(br.bitPos(), 0);
  }
  {
    const Bytes one = {0xAB};
    bitReader br(one);
    // Asking for 12 bits of 8 must consume all 8, not return a partial value.
    EXPECT_EQ(br.readBitsValue(12), kBitReaderEnd);
    EXPECT_TRUE(br.exhausted());
    EXPECT_EQ(br.readBitsValue(1), kBitReaderEnd);  // stays failed
  }
  {
    const Bytes data = {0xA0, 0xFF};
    bitReader br(data);
    // 0xA0 is 101 00000: the first three bits give 5, the other five give 0 and end on the byte
    // boundary.
    EXPECT_EQ(br.readBitsValue(3), 5u);
    EXPECT_EQ(br.bitPos(), 3);
    EXPECT_EQ(br.readBitsValue(5), 0u);
    EXPECT_EQ(br.pos(), 1);
    EXPECT_EQ(br.bitPos(), 0);
    EXPECT_EQ(br.readBitsValue(0), 0u);
    EXPECT_EQ(br.pos(), 1);
  }
  {
    // Past 64 bits only the last 64 remain.
    Bytes data(9, 0);
    data[8] = 0x81;
    data[0] = 0xFF;
    bitReader br(data);
    // The leading 0xFF is the part skipped by a 72-bit read, so it must not show in the result.
    EXPECT_EQ(br.readBitsValue(72), 0x81u);
    EXPECT_TRUE(br.exhausted());
  }
}

TEST(VideoBitReader, ExpGolombCodes) {
  struct Case {
    Bytes data;
    uint64_t value;
    bool ok;
  };
  // 0x60 starts with 011: one leading zero and suffix 1 give (2 - 1) + 1 = 2. 0x20 starts with
  // 00100: two zeros and suffix 0 give 3.
  const Case cases[] = {
      {{0x00, 0x00}, 0, false}, {{0x80}, 0, true}, {{0x40}, 1, true}, {{0x60}, 2, true}, {{0x20}, 3, true},
      {{}, 0, false},
      // The data ends inside the suffix.
      {{0x01}, 0, false},
  };
  for (const Case& c : cases) {
    bitReader br(c.data);
    const bitReader::ueResult r = br.readUEWithOk();
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.ok, c.ok);
  }
  // se(v) of the codes for 1, 2, 3 and 4.
  BitWriter w;
  w.UE(1).UE(2).UE(3).UE(4);
  const Bytes se = w.bytes();
  bitReader br(se);
  EXPECT_EQ(br.readSE(), 1);
  EXPECT_EQ(br.readSE(), -1);
  EXPECT_EQ(br.readSE(), 2);
  EXPECT_EQ(br.readSE(), -2);
  EXPECT_EQ(br.readSE(), 0);  // only padding zeros are left
  EXPECT_FALSE(br.readSEWithOk().ok);
}

TEST(VideoBitReader, LongCodesDoNotFailWhenTheirSuffixIsThere) {
  BitWriter w;
  // 70 leading zeros exceed what 64 bits can hold, so the value saturates, but the 70 suffix bits
  // must still be consumed.
  w.Bits(70, 0).Bit(1).Bits(70, 0x3).UE(5);
  const Bytes data = w.bytes();
  bitReader br(data);
  const bitReader::ueResult big = br.readUEWithOk();
  EXPECT_TRUE(big.ok);
  EXPECT_EQ(big.value, UINT64_MAX);
  EXPECT_EQ(br.readUE(), 5u);  // the reader sits right behind the long code
}

TEST(VideoBitReader, ScalingListStopsAtTheDefaultMatrixSignal) {
  BitWriter w;
  // The delta of -8 makes next (8 - 8 + 256) % 256 = 0, after which no more deltas are read.
  w.SE(-8).UE(0);
  const Bytes data = w.bytes();
  bitReader br(data);
  skipScalingList(br, 16);
  EXPECT_EQ(br.readUE(), 0u);  // the code after the first delta is untouched

  // A full list: 16 deltas of 0 keep next at 8.
  BitWriter full;
  for (int i = 0; i < 16; ++i) full.SE(0);
  full.UE(6);
  const Bytes all = full.bytes();
  bitReader br2(all);
  skipScalingList(br2, 16);
  EXPECT_EQ(br2.readUE(), 6u);
}

TEST(VideoBitReader, EmulationPreventionRemoval) {
  struct Case {
    Bytes nal;
    size_t header;
    Bytes rbsp;
  };
  // A 3 is dropped only after exactly two zeros: it stays after three, and of two in a row only
  // the first goes.
  const Case cases[] = {
      {{0x67, 0x00, 0x00, 0x03, 0x01}, 1, {0x00, 0x00, 0x01}},
      {{0x67, 0x00, 0x00, 0x00, 0x03}, 1, {0x00, 0x00, 0x00, 0x03}},
      {{0x67, 0x00, 0x00, 0x03, 0x03}, 1, {0x00, 0x00, 0x03}},
      {{0x67}, 1, {}},
      {{0x42, 0x01, 0x00, 0x00, 0x03, 0x00}, 2, {0x00, 0x00, 0x00}},
      {{0x42, 0x01}, 2, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(nalToRBSPWithHeader(c.nal, c.header), c.rbsp);
  const Bytes sps = {0x67, 0x00, 0x00, 0x03, 0x01};
  EXPECT_EQ(nalToRBSP(sps), (Bytes{0x00, 0x00, 0x01}));
}

}  // namespace
}  // namespace pomex::darodirar::analyser
