/*
 * Checks the bit reader's arithmetic, its rules for the end of the data and its decoding of
 * variable-length codes. Plain reads are compared with a reference that takes one bit at a time;
 * codes come from tables whose patterns BitString packs into bytes, with a reader that ends at the
 * last written bit rather than at a byte boundary. Reads move the position and an overrun stays
 * recorded, so each rule or table row starts from a fresh reader. The readers only view their
 * bytes, which is why the buffers are named objects that live as long as the reader.
 */
#include "darodirar/bytes/bit_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace pomex::darodirar::bytes {
namespace {

// Bits written as text ("0101 1", blanks ignored), and a reader that ends after the last one.
struct BitString {
  std::vector<uint8_t> bytes;
  uint64_t bits = 0;

  explicit BitString(std::string_view text) {
    for (char c : text) {
      if (c != '0' && c != '1') continue;
      // A zero byte is appended at every eighth bit, so only the 1 bits need writing and the
      // unused low bits of the last byte stay 0: "0101 1" packs to 0x58 with bits at 5.
      if (bits % 8 == 0) bytes.push_back(0);
      if (c == '1') bytes.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
      ++bits;
    }
  }
  // Ending at bits keeps the padding of the last byte out of reach: "0001 00" offers 6 bits, not
  // 8. The BitString must outlive the reader it returns.
  BitReader Reader() const { return BitReader(bytes, 0, bits); }
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// The reference: one bit at a time.
uint64_t NaiveBits(const std::vector<uint8_t>& data, uint64_t pos, unsigned n) {
  uint64_t v = 0;
  // Position 0 is the top bit of byte 0, so position 9 is byte 1 shifted right by 6. There is no
  // bounds check: the caller must keep pos + n within the data.
  for (unsigned i = 0; i < n; ++i, ++pos) v = (v << 1) | ((data[pos / 8] >> (7 - pos % 8)) & 1);
  return v;
}

TEST(BitReaderTest, ReadsAgreeWithBitByBitAtEveryOffsetAndWidth) {
  // The fixed seed gives the same bytes on every run, so a failing offset and width can be
  // reproduced.
  std::mt19937 rng(7);
  std::vector<uint8_t> data(24);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  const uint64_t total = data.size() * 8;
  // The loop includes the end itself, where only the zero-width read fits. Twenty-four bytes leave
  // room both for 64-bit reads that straddle nine bytes and for starts with fewer than eight bytes
  // left, which Extract loads differently.
  for (uint64_t pos = 0; pos <= total; ++pos) {
    for (unsigned n = 0; n <= 64; ++n) {
      BitReader r(data, pos, total);
      auto v = r.Read(n);
      if (pos + n > total) {
        ASSERT_FALSE(v.has_value()) << pos << "+" << n;
        ASSERT_EQ(r.Position(), pos);
        continue;
      }
      ASSERT_TRUE(v.has_value()) << pos << "+" << n;
      ASSERT_EQ(*v, NaiveBits(data, pos, n)) << pos << "+" << n;
      ASSERT_EQ(r.Position(), pos + n);
    }
  }
}

TEST(BitReaderTest, SequentialReads) {
  const std::vector<uint8_t> data = {0xA0, 0xFF};
  BitReader r(data);
  EXPECT_EQ(r.Read(3), 5u);
  EXPECT_EQ(r.Read(5), 0u);
  EXPECT_EQ(r.Position(), 8u);
  EXPECT_EQ(r.BytePosition(), 1u);
  EXPECT_TRUE(r.ByteAligned());
  EXPECT_EQ(r.Peek(4), 0xFu);
  EXPECT_EQ(r.Position(), 8u);
  // A zero-width read succeeds with 0 and moves nothing, so the signed read below still starts at
  // bit 8.
  EXPECT_EQ(r.Read(0), 0u);
  // The four bits 1111 are moved to the top of the word and shifted back arithmetically, which
  // gives -1 and not 15.
  EXPECT_EQ(r.ReadSigned(4), -1);
  EXPECT_EQ(r.ReadSigned(3), -1);
  EXPECT_EQ(r.ReadSigned(0), 0);
  EXPECT_EQ(r.BitsLeft(), 1u);
  EXPECT_FALSE(r.Read(65).has_value());
}

// What each end-of-data rule gives for a 12-bit read with 8 bits left.
TEST(BitReaderTest, EndOfDataRules) {
  const std::vector<uint8_t> one = {0xAB};
  {
    BitReader r(one);
    EXPECT_FALSE(r.Read(12).has_value());
    EXPECT_FALSE(r.Peek(12).has_value());
    EXPECT_FALSE(r.ReadSigned(12).has_value());
    EXPECT_FALSE(r.Skip(12));
    // None of the four refused calls moved the position, so the whole byte is still there to read.
    EXPECT_EQ(r.Position(), 0u);
    EXPECT_EQ(r.Read(8), 0xABu);
  }
  {
    BitReader r(one);
    EXPECT_FALSE(r.Overran());
    // UINT64_MAX cannot come from a 12-bit read, so the result can only be the fallback.
    EXPECT_EQ(r.ReadOr(12, UINT64_MAX), UINT64_MAX);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_TRUE(r.Overran());
    // The failed read went to the end, so even a one-bit read now gets its own fallback.
    EXPECT_EQ(r.ReadOr(1, 7), 7u);
  }
  {
    // Reading exactly to the end is no overrun; the next read is.
    BitReader r(one);
    EXPECT_EQ(r.ReadOr(8, 0), 0xABu);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_FALSE(r.Overran());
    // A fallback of 0 looks just like a field that holds 0; only Overran() tells them apart.
    EXPECT_EQ(r.ReadOr(1, 0), 0u);
    EXPECT_TRUE(r.Overran());
  }
  {
    BitReader r(one);
    // The four missing bits are appended as low zeros: 0xAB << 4 is 0xAB0.
    EXPECT_EQ(r.ReadPadded(12), 0xAB0u);
    EXPECT_TRUE(r.AtEnd());
    // With no bits left the reader returns 0 without shifting, since shifting a 64-bit value by 64
    // is undefined.
    EXPECT_EQ(r.ReadPadded(64), 0u);
    EXPECT_EQ(r.ReadPadded(0), 0u);
  }
  {
    BitReader r(one);
    ASSERT_TRUE(r.Skip(4));
    EXPECT_EQ(r.ReadPadded(64), uint64_t{0xB} << 60);
  }
  {
    BitReader r(one);
    EXPECT_EQ(r.SkipUpTo(12), 8u);
    EXPECT_TRUE(r.AtEnd());
  }
  {
    const std::vector<uint8_t> empty;
    BitReader r(empty);
    EXPECT_FALSE(r.Read(8).has_value());
    EXPECT_EQ(r.ReadOr(8, UINT64_MAX), UINT64_MAX);
    EXPECT_EQ(r.Position(), 0u);
    EXPECT_FALSE(r.ReadUE().has_value());
    // The end is tested first; otherwise end_ - 1 would wrap on empty data.
    EXPECT_FALSE(r.MoreRbspData());
  }
}

TEST(BitReaderTest, WindowsAndSubReaders) {
  const std::vector<uint8_t> data = {0x12, 0x34, 0x56};
  BitReader window(data, 4, 12);
  EXPECT_EQ(window.Position(), 4u);
  EXPECT_EQ(window.BitsLeft(), 8u);
  // Bits 4 to 11 of 0x123456 are its second and third hex digits. The next read fails at the
  // window's end although the buffer goes on.
  EXPECT_EQ(window.Read(8), 0x23u);
  EXPECT_FALSE(window.Read(1).has_value());

  // The end is clamped from 100 to 24 first, then the start from 30 to that end, which leaves an
  // empty window.
  BitReader clamped(data, 30, 100);
  EXPECT_EQ(clamped.End(), 24u);
  EXPECT_EQ(clamped.Position(), 24u);
  EXPECT_TRUE(clamped.AtEnd());

  BitReader r(data);
  ASSERT_TRUE(r.Skip(4));
  auto sub = r.Sub(8);
  ASSERT_TRUE(sub.has_value());
  EXPECT_EQ(r.Position(), 12u);
  EXPECT_EQ(sub->Position(), 4u);
  EXPECT_EQ(sub->ReadOr(12, UINT64_MAX), UINT64_MAX);  // the parent's bits are out of reach
  // The parent stands at bit 12 of 24, so 13 bits are one too many, and the refusal must not move
  // it.
  EXPECT_FALSE(r.Sub(13).has_value());
  EXPECT_EQ(r.Position(), 12u);
}

TEST(BitReaderTest, ByteAlignmentAndBytes) {
  const std::vector<uint8_t> data = {0xFF, 0x01, 0x02};
  BitReader r(data);
  EXPECT_TRUE(r.ByteAlign());
  EXPECT_EQ(r.Position(), 0u);
  ASSERT_TRUE(r.Skip(3));
  // Two whole bytes remain, but position 3 is inside a byte, so the read is refused.
  EXPECT_FALSE(r.ReadBytes(1).has_value());
  EXPECT_TRUE(r.ByteAlign());
  EXPECT_EQ(r.Position(), 8u);
  auto bytes = r.ReadBytes(2);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ((*bytes)[1], 0x02);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_FALSE(r.ReadBytes(1).has_value());

  BitReader window(data, 9, 12);  // ends inside a byte
  // The next boundary is bit 16, past the window's end at 12, so the reader stops at 12 and
  // reports failure.
  EXPECT_FALSE(window.ByteAlign());
  EXPECT_TRUE(window.AtEnd());
  BitReader short_bytes(data, 8, 20);
  // Twelve bits hold only one whole byte.
  EXPECT_FALSE(short_bytes.ReadBytes(2).has_value());
}

struct GolombCase {
  std::string name;
  std::string bits;
  unsigned max_leading_zeros;
  std::optional<uint64_t> want;
  uint64_t consumed;  // on success
};

TEST(BitReaderTest, UnsignedExpGolomb) {
  const unsigned kDefault = kExpGolombMaxLeadingZeros;
  // A code of z zeros, a 1 and a z-bit suffix is 2z + 1 bits long and reads as 2^z - 1 + suffix:
  // 00111 has z = 2 and suffix 3, so it gives 6 in 5 bits. The 70-zero rows carry the count across
  // a 64-bit chunk, and the one without its full suffix has 140 of the 141 bits it needs.
  const std::vector<GolombCase> cases = {
      {"1", "1", kDefault, 0, 1},
      {"010", "010", kDefault, 1, 3},
      {"011", "011", kDefault, 2, 3},
      {"00100", "00100", kDefault, 3, 5},
      {"00111", "00111", kDefault, 6, 5},
      {"0001000", "0001000", kDefault, 7, 7},
      {"trailing bits stay", "011 1111", kDefault, 2, 3},
      {"32 zeros, largest", Repeat('0', 32) + "1" + Repeat('1', 32), kDefault, (uint64_t{1} << 33) - 2, 65},
      {"33 zeros over the default bound", Repeat('0', 33) + "1" + Repeat('0', 33), kDefault, std::nullopt, 0},
      {"33 zeros within a raised bound", Repeat('0', 33) + "1" + Repeat('0', 33), 40, (uint64_t{1} << 33) - 1, 67},
      {"63 zeros, largest exact", Repeat('0', 63) + "1" + Repeat('1', 63), 63, UINT64_MAX - 1, 127},
      {"64 zeros saturate", Repeat('0', 64) + "1" + Repeat('0', 64), 64, UINT64_MAX, 129},
      {"70 zeros saturate", Repeat('0', 70) + "1" + Repeat('1', 70), 100, UINT64_MAX, 141},
      {"70 zeros without the suffix", Repeat('0', 70) + "1" + Repeat('1', 69), 100, std::nullopt, 0},
      {"zeros to the end", Repeat('0', 20), kDefault, std::nullopt, 0},
      {"zeros past a 64-bit chunk", Repeat('0', 130), 200, std::nullopt, 0},
      {"cut suffix", "0001 00", kDefault, std::nullopt, 0},
      {"empty", "", kDefault, std::nullopt, 0},
  };
  for (const GolombCase& c : cases) {
    SCOPED_TRACE(c.name);
    BitString bits(c.bits);
    BitReader r = bits.Reader();
    auto got = r.ReadUE(c.max_leading_zeros);
    EXPECT_EQ(got, c.want);
    // The reader starts at 0, so its position equals the bits consumed, and a refused code must
    // leave it at 0.
    EXPECT_EQ(r.Position(), c.want ? c.consumed : 0u);
  }
}

TEST(BitReaderTest, SignedExpGolomb) {
  const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
      {"1", 0},
      {"010", 1},
      {"011", -1},
      {"00100", 2},
      {"00101", -2},
      {"0001000", 4},
      {Repeat('0', 63) + "1" + Repeat('1', 63), -(INT64_MAX)},                // ue 2^64 - 2
      {Repeat('0', 63) + "1" + Repeat('1', 62) + "0", INT64_MAX},             // ue 2^64 - 3
      {Repeat('0', 64) + "1" + Repeat('0', 64), INT64_MAX},                   // saturated
      {"0001 00", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    BitString bits(text);
    BitReader r = bits.Reader();
    // The bound is raised to 64 because the rows with 63 and 64 zeros would fail under the default
    // of 32.
    EXPECT_EQ(r.ReadSE(64), want) << text;
  }
}

TEST(BitReaderTest, MoreRbspData) {
  struct Case {
    std::string name;
    std::vector<uint8_t> data;
    // All three are absolute bit offsets: the window, and the place in it where the question is
    // asked.
    uint64_t begin, end, pos;
    bool want;
  };
  // The answer is true only when the last 1 bit inside the window lies after pos. In {0x12, 0x01}
  // that bit is 15, so 14 gives true and 15 false; in {0xFF} cut to four bits it is bit 3, and the
  // ones beyond the window do not count.
  const std::vector<Case> cases = {
      {"only the stop bit", {0x80}, 0, 8, 0, false},
      {"a bit before the stop bit", {0xC0}, 0, 8, 0, true},
      {"at the stop bit", {0xC0}, 0, 8, 1, false},
      {"past the stop bit", {0xC0}, 0, 8, 2, false},
      {"trailing zero bytes", {0x80, 0x00, 0x00}, 0, 24, 0, false},
      {"data then stop byte", {0x12, 0x80}, 0, 16, 0, true},
      {"at the stop byte", {0x12, 0x80}, 0, 16, 8, false},
      {"stop bit low in a byte", {0x12, 0x01}, 0, 16, 14, true},
      {"stop bit as the last bit", {0x12, 0x01}, 0, 16, 15, false},
      {"no stop bit", {0x00, 0x00}, 0, 16, 0, false},
      {"window ends inside a byte", {0xFF}, 0, 4, 2, true},
      {"window ends inside a byte, at its last one", {0xFF}, 0, 4, 3, false},
      {"the only one bit is behind the position", {0x80, 0x00}, 0, 16, 1, false},
      {"window start inside a byte", {0x1C}, 3, 8, 3, true},
      {"at the end", {0xFF}, 0, 8, 8, false},
  };
  for (const Case& c : cases) {
    BitReader r(c.data, c.begin, c.end);
    // Skip takes a distance from the window's start, hence the subtraction.
    ASSERT_TRUE(r.Skip(c.pos - c.begin)) << c.name;
    EXPECT_EQ(r.MoreRbspData(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace pomex::darodirar::bytes
