/*
 * Builds navigation files and walks them as a reader would, following the stored positions and
 * lengths instead of assumed ones. Most checks add a block's length to its start and expect to
 * land exactly on the next block or the end of the file, which catches a missing or extra byte.
 */
#include "testing/bluray_writers.h"

#include <gtest/gtest.h>

#include <string>

namespace pomex::testing {
namespace {

uint32_t at32(const Bytes& b, size_t i) {
  return uint32_t(b[i]) << 24 | uint32_t(b[i + 1]) << 16 | uint32_t(b[i + 2]) << 8 | b[i + 3];
}
uint16_t at16(const Bytes& b, size_t i) { return uint16_t(b[i] << 8 | b[i + 1]); }

// Read back by the offsets of the clip information layout.
TEST(BlurayWritersTest, CLPIProgramInfoReadsBack) {
  CLPISpec spec;
  spec.Streams = {{0x1011, 0x1B, {0x61, 0x30}}, {0x1100, 0x83, {0x61, 'e', 'n', 'g'}}};
  const Bytes b = BuildCLPI(spec);
  EXPECT_EQ(std::string(AsStringView(b).substr(0, 8)), "HDMV0200");
  const uint32_t p = at32(b, 12);
  ASSERT_EQ(p, kCLPIProgramInfoStart);
  const uint32_t length = at32(b, p);
  EXPECT_EQ(p + 4 + length, b.size());
  const size_t body = p + 4;
  EXPECT_EQ(b[body + 1], 1);  // one program
  EXPECT_EQ(at16(b, body + 6), 0x0100);
  ASSERT_EQ(b[body + 8], 2);
  // The entries begin after 10 bytes of program fields.
  size_t n = body + 10;
  EXPECT_EQ(at16(b, n), 0x1011);
  EXPECT_EQ(b[n + 3], 0x1B);
  // Skips the PID, the length byte and what it counts: 3 + 3 = 6 bytes for the video stream.
  n += 3 + b[n + 2];
  EXPECT_EQ(at16(b, n), 0x1100);
  EXPECT_EQ(std::string(AsStringView(b).substr(n + 5, 3)), "eng");
  EXPECT_EQ(n + 3 + b[n + 2], b.size());
}

TEST(BlurayWritersTest, IndexAndMPLSHeaders) {
  const Bytes index = BuildIndexBDMV({"INDX0300", {{true, 2, ""}, {false, 0, "00001"}}});
  EXPECT_EQ(std::string(AsStringView(index).substr(0, 8)), "INDX0300");
  const uint32_t indexes = at32(index, 8);
  EXPECT_EQ(indexes + 4 + at32(index, indexes), index.size());
  // Skips the 4-byte length and two 12-byte objects.
  EXPECT_EQ(at16(index, indexes + 4 + 24), 2);  // titles after first playback and top menu

  MPLSSpec spec;
  spec.Items.push_back({"00001", 0, 45000, 1, {}, {}});
  spec.Marks.push_back({});
  const Bytes mpls = BuildMPLS(spec);
  EXPECT_EQ(at32(mpls, 8), kMPLSPlayListStart);
  const uint32_t marks = at32(mpls, 12);
  EXPECT_EQ(marks + 4 + at32(mpls, marks), mpls.size());
  EXPECT_EQ(at16(mpls, marks + 4), 1);
  EXPECT_EQ(kMPLSPlayListStart + 4 + at32(mpls, kMPLSPlayListStart), marks);
  // Six characters where the field takes eight.
  EXPECT_THROW(BuildMPLS({"MPLS02", 0, {}, {}}), std::invalid_argument);
}

}  // namespace
}  // namespace pomex::testing
