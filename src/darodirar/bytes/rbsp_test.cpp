/*
 * Checks the removal of escape bytes in three ways: a table of small hand-written inputs, calls on
 * spans that start past a NAL header, and random buffers compared with a plain counting loop. The
 * table and the random run cover both settings of only_after_exactly_two_zeros. A separate test
 * pins that the variant writing into a caller's buffer replaces what was there.
 */
#include "darodirar/bytes/rbsp.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace pomex::darodirar::bytes {
namespace {

using Buffer = std::vector<uint8_t>;

// want and want_exactly_two differ just in the rows where three or more zeros come before a 0x03.
struct RbspCase {
  std::string name;
  Buffer in;
  Buffer want;                 // by default
  // Offsets count input bytes, not output bytes: the second escape in 00 00 03 00 00 03 02 is
  // listed as 5, although one byte has already been dropped before it.
  std::vector<size_t> removed; // by default
  Buffer want_exactly_two;     // with only_after_exactly_two_zeros
};

TEST(RemoveEmulationPreventionTest, Cases) {
  const std::vector<RbspCase> cases = {
      {"empty", {}, {}, {}, {}},
      {"nothing to remove", {0x12, 0x00, 0x00, 0x01}, {0x12, 0x00, 0x00, 0x01}, {}, {0x12, 0x00, 0x00, 0x01}},
      {"escaped start code", {0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}, {2}, {0x00, 0x00, 0x01}},
      {"escaped 03 kept after removal", {0x00, 0x00, 0x03, 0x03}, {0x00, 0x00, 0x03}, {2}, {0x00, 0x00, 0x03}},
      {"03 at the very end", {0xAA, 0x00, 0x00, 0x03}, {0xAA, 0x00, 0x00}, {3}, {0xAA, 0x00, 0x00}},
      {"03 at the start", {0x03, 0x00, 0x00}, {0x03, 0x00, 0x00}, {}, {0x03, 0x00, 0x00}},
      {"03 after one zero", {0x00, 0x03, 0x00}, {0x00, 0x03, 0x00}, {}, {0x00, 0x03, 0x00}},
      {"zero run interrupted", {0x00, 0x01, 0x00, 0x03}, {0x00, 0x01, 0x00, 0x03}, {}, {0x00, 0x01, 0x00, 0x03}},
      {"two escapes in a row", {0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x02}, {0x00, 0x00, 0x00, 0x00, 0x02}, {2, 5},
       {0x00, 0x00, 0x00, 0x00, 0x02}},
      {"removal resets the zero run", {0x00, 0x00, 0x03, 0x00, 0x03}, {0x00, 0x00, 0x00, 0x03}, {2},
       {0x00, 0x00, 0x00, 0x03}},
      {"three zeros", {0x00, 0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x00, 0x01}, {3}, {0x00, 0x00, 0x00, 0x03, 0x01}},
      {"four zeros", {0x00, 0x00, 0x00, 0x00, 0x03}, {0x00, 0x00, 0x00, 0x00}, {4}, {0x00, 0x00, 0x00, 0x00, 0x03}},
      {"escape after a kept three-zero 03", {0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03}, {0x00, 0x00, 0x00, 0x00, 0x00},
       {3, 6}, {0x00, 0x00, 0x00, 0x03, 0x00, 0x00}},
      {"lone 03 bytes", {0x03, 0x03, 0x03}, {0x03, 0x03, 0x03}, {}, {0x03, 0x03, 0x03}},
  };
  for (const RbspCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<size_t> removed = {99};  // replaced, not appended to
    EXPECT_EQ(RemoveEmulationPrevention(c.in, {.removed = &removed}), c.want);
    EXPECT_EQ(removed, c.removed);
    // No removed vector is passed here, so this call also covers the null pointer path.
    EXPECT_EQ(RemoveEmulationPrevention(c.in, {.only_after_exactly_two_zeros = true}), c.want_exactly_two);
  }
}

TEST(RemoveEmulationPreventionTest, PayloadAfterNalHeaders) {
  const Buffer h264 = {0x67, 0x00, 0x00, 0x03, 0x01};
  // An H.264 NAL header is one byte, an HEVC one two bytes, hence the different subspan offsets.
  EXPECT_EQ(RemoveEmulationPrevention(std::span(h264).subspan(1)), (Buffer{0x00, 0x00, 0x01}));
  const Buffer hevc = {0x42, 0x01, 0x00, 0x00, 0x03, 0x00};
  EXPECT_EQ(RemoveEmulationPrevention(std::span(hevc).subspan(2)), (Buffer{0x00, 0x00, 0x00}));
  // The header bytes do not start a zero run for the payload.
  const Buffer zero_header = {0x00, 0x00, 0x03, 0x05};
  EXPECT_EQ(RemoveEmulationPrevention(std::span(zero_header).subspan(2)), (Buffer{0x03, 0x05}));
}

TEST(RemoveEmulationPreventionTest, IntoReplacesTheBuffer) {
  // Longer than the expected three bytes, so any stale 9 left behind would fail the comparison.
  Buffer out = {9, 9, 9, 9, 9, 9, 9, 9};
  const Buffer in = {0x00, 0x00, 0x03, 0x02};
  RemoveEmulationPreventionInto(in, out);
  EXPECT_EQ(out, (Buffer{0x00, 0x00, 0x02}));
  // Empty input must still clear the result of the previous call.
  RemoveEmulationPreventionInto({}, out);
  EXPECT_TRUE(out.empty());
}

// The zero-run rule as a byte loop, against random data dense in zeros and threes.
Buffer CountingReference(const Buffer& in, bool exactly_two, std::vector<size_t>* removed) {
  Buffer out;
  int zeros = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    const uint8_t b = in[i];
    // zeros keeps counting past two, which is what lets the exact setting tell 00 00 03 from 00 00
    // 00 03.
    if (b == 0x03 && (exactly_two ? zeros == 2 : zeros >= 2)) {
      removed->push_back(i);
      zeros = 0;
      continue;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

TEST(RemoveEmulationPreventionTest, MatchesZeroRunRuleOnRandomData) {
  std::mt19937 rng(11);
  // Repeated entries weight the draw: three in seven bytes are zero and two in seven are 0x03, so
  // escapes and long zero runs come up often.
  const uint8_t alphabet[] = {0x00, 0x00, 0x00, 0x03, 0x03, 0x01, 0x80};
  for (int round = 0; round < 2000; ++round) {
    // Lengths run from 0 to 39, which includes buffers too short to hold an escape.
    Buffer in(rng() % 40);
    for (auto& b : in) b = alphabet[rng() % std::size(alphabet)];
    for (bool exactly_two : {false, true}) {
      // Declared inside the loop because CountingReference only appends to its vector.
      std::vector<size_t> want_removed, got_removed;
      const Buffer want = CountingReference(in, exactly_two, &want_removed);
      const Buffer got =
          RemoveEmulationPrevention(in, {.only_after_exactly_two_zeros = exactly_two, .removed = &got_removed});
      ASSERT_EQ(got, want) << "round " << round << " exactly_two " << exactly_two;
      ASSERT_EQ(got_removed, want_removed) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace pomex::darodirar::bytes
