/*
 * Checks the byte reader's decoding, its bounds and its position after each kind of read. Reads
 * with different result types are wrapped as callables with one 64-bit result, so that a single
 * loop can run a whole table and also check how many bytes were consumed. The EBML sizes and ids
 * share one runner in the same way, and a final walk chains ids, sizes and payloads as a parser
 * would. A failed read must leave the position unchanged, which many tests confirm by looking at
 * the position or reading on with the same reader.
 */
#include "darodirar/bytes/byte_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace pomex::darodirar::bytes {
namespace {

using ByteVec = std::vector<uint8_t>;

// A read of the table, its value widened to 64 bits.
template <class T>
std::function<Result<uint64_t>(ByteReader&)> Widened(Result<T> (ByteReader::*read)()) {
  // The member pointer is captured by value because the callable outlives this call. An error is
  // passed on unchanged, so the tests can still match it with errors::Is.
  return [read](ByteReader& r) -> Result<uint64_t> {
    auto v = (r.*read)();
    if (!v) return Unexpected(v.error());
    return static_cast<uint64_t>(*v);
  };
}

struct FixedCase {
  std::string_view name;
  std::function<Result<uint64_t>(ByteReader&)> read;
  // The bytes the read consumes, and so also the shortest input on which it succeeds.
  size_t width;
  uint64_t want;  // over kCounting
};

// No two bytes are equal, so a wrong order or width shows in the value: three bytes give 0x010203
// or 0x030201. The ninth byte goes beyond the widest read, so that read too must stop before the
// end.
const ByteVec kCounting = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF};

TEST(ByteReaderTest, UnsignedWidthsAndByteOrders) {
  // The reads with a run-time width take an argument and so do not fit Widened; lambdas bind the
  // width instead.
  const std::vector<FixedCase> cases = {
      {"U8", Widened(&ByteReader::U8), 1, 0x01},
      {"U16BE", Widened(&ByteReader::U16BE), 2, 0x0102},
      {"U16LE", Widened(&ByteReader::U16LE), 2, 0x0201},
      {"U24BE", Widened(&ByteReader::U24BE), 3, 0x010203},
      {"U24LE", Widened(&ByteReader::U24LE), 3, 0x030201},
      {"U32BE", Widened(&ByteReader::U32BE), 4, 0x01020304},
      {"U32LE", Widened(&ByteReader::U32LE), 4, 0x04030201},
      {"U40BE", Widened(&ByteReader::U40BE), 5, 0x0102030405},
      {"U40LE", Widened(&ByteReader::U40LE), 5, 0x0504030201},
      {"U48BE", Widened(&ByteReader::U48BE), 6, 0x010203040506},
      {"U48LE", Widened(&ByteReader::U48LE), 6, 0x060504030201},
      {"U64BE", Widened(&ByteReader::U64BE), 8, 0x0102030405060708},
      {"U64LE", Widened(&ByteReader::U64LE), 8, 0x0807060504030201},
      {"UintBE(3)", [](ByteReader& r) { return r.UintBE(3); }, 3, 0x010203},
      {"UintLE(7)", [](ByteReader& r) { return r.UintLE(7); }, 7, 0x07060504030201},
      {"UintBE(0)", [](ByteReader& r) { return r.UintBE(0); }, 0, 0},
  };
  for (const FixedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ByteReader r(kCounting);
    auto v = c.read(r);
    ASSERT_TRUE(v.has_value()) << v.error().Message();
    EXPECT_EQ(*v, c.want);
    EXPECT_EQ(r.Pos(), c.width);

    // Exactly enough bytes succeeds and empties the reader; one fewer fails and reads nothing.
    ByteReader exact{std::span(kCounting).first(c.width)};
    ASSERT_TRUE(c.read(exact).has_value());
    EXPECT_TRUE(exact.Empty());
    // A zero-width read has no shorter input to fail on, and width - 1 would wrap around.
    if (c.width > 0) {
      ByteReader short_by_one{std::span(kCounting).first(c.width - 1)};
      auto failed = c.read(short_by_one);
      ASSERT_FALSE(failed.has_value());
      EXPECT_TRUE(errors::Is(failed.error(), ErrShortData));
      EXPECT_EQ(short_by_one.Pos(), 0u);
    }
  }
}

struct SignedCase {
  std::string_view name;
  ByteVec data;
  std::function<Result<int64_t>(ByteReader&)> read;
  int64_t want;
};

// The signed counterpart of Widened. Converting to int64_t keeps the value, so the byte 0x80 read
// by S8 compares as -128.
template <class T>
std::function<Result<int64_t>(ByteReader&)> SignedWidened(Result<T> (ByteReader::*read)()) {
  return [read](ByteReader& r) -> Result<int64_t> {
    auto v = (r.*read)();
    if (!v) return Unexpected(v.error());
    return static_cast<int64_t>(*v);
  };
}

TEST(ByteReaderTest, SignedFormsSignExtend) {
  // The sign is the top bit of the coded width, not of the C++ type: 0x800000 in three bytes is
  // -2^23, though int32_t could hold it as a positive number. IntBE(3) over 0xFFFF85 gives -123,
  // while 0x0085 in two bytes stays 133 because bit 15 is clear.
  const std::vector<SignedCase> cases = {
      {"S8 min", {0x80}, SignedWidened(&ByteReader::S8), -128},
      {"S16BE -2", {0xFF, 0xFE}, SignedWidened(&ByteReader::S16BE), -2},
      {"S16LE -2", {0xFE, 0xFF}, SignedWidened(&ByteReader::S16LE), -2},
      {"S24BE min", {0x80, 0x00, 0x00}, SignedWidened(&ByteReader::S24BE), -8388608},
      {"S24BE max", {0x7F, 0xFF, 0xFF}, SignedWidened(&ByteReader::S24BE), 8388607},
      {"S24LE min", {0x00, 0x00, 0x80}, SignedWidened(&ByteReader::S24LE), -8388608},
      {"S32BE -1", {0xFF, 0xFF, 0xFF, 0xFF}, SignedWidened(&ByteReader::S32BE), -1},
      {"S32LE min", {0x00, 0x00, 0x00, 0x80}, SignedWidened(&ByteReader::S32LE), INT32_MIN},
      {"S40BE min+1", {0x80, 0x00, 0x00, 0x00, 0x01}, SignedWidened(&ByteReader::S40BE), -(int64_t{1} << 39) + 1},
      {"S40LE positive", {0x01, 0x00, 0x00, 0x00, 0x7F}, SignedWidened(&ByteReader::S40LE), (int64_t{0x7F} << 32) + 1},
      {"S48BE -2", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, SignedWidened(&ByteReader::S48BE), -2},
      {"S48LE min", {0, 0, 0, 0, 0, 0x80}, SignedWidened(&ByteReader::S48LE), -(int64_t{1} << 47)},
      {"S64BE min", {0x80, 0, 0, 0, 0, 0, 0, 0}, SignedWidened(&ByteReader::S64BE), INT64_MIN},
      {"S64LE -1", ByteVec(8, 0xFF), SignedWidened(&ByteReader::S64LE), -1},
      {"IntBE(3)", {0xFF, 0xFF, 0x85}, [](ByteReader& r) { return r.IntBE(3); }, -123},
      {"IntBE(2) positive", {0x00, 0x85}, [](ByteReader& r) { return r.IntBE(2); }, 0x85},
      {"IntLE(2)", {0x85, 0xFF}, [](ByteReader& r) { return r.IntLE(2); }, -123},
      {"IntBE(0)", {}, [](ByteReader& r) { return r.IntBE(0); }, 0},
  };
  for (const SignedCase& c : cases) {
    ByteReader r(c.data);
    auto v = c.read(r);
    ASSERT_TRUE(v.has_value()) << c.name;
    EXPECT_EQ(*v, c.want) << c.name;
    // Each row holds exactly the bytes its read needs, so an empty reader proves the full width
    // was consumed.
    EXPECT_TRUE(r.Empty()) << c.name;
  }
}

TEST(ByteReaderTest, RunTimeWidthAboveEightFails) {
  // Sixteen bytes are enough for a nine-byte read, so the failure can only come from the width
  // limit and not from short data.
  const ByteVec data(16, 0x01);
  ByteReader r(data);
  for (auto result : {r.UintBE(9), r.UintLE(9)}) {
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(errors::Is(result.error(), ErrIntegerTooWide));
  }
  // The signed form returns the error before it computes a sign-extension width from n.
  auto signed_result = r.IntBE(9);
  ASSERT_FALSE(signed_result.has_value());
  EXPECT_TRUE(errors::Is(signed_result.error(), ErrIntegerTooWide));
  EXPECT_EQ(r.Pos(), 0u);
}

TEST(ByteReaderTest, Floats) {
  // 0x3FC00000 has a clear sign, an exponent of 0 after the bias and a fraction of one half, which
  // makes 1.5. The little-endian bytes below spell 0xBFC00000, the same number with the sign set.
  const ByteVec f32be = {0x3F, 0xC0, 0x00, 0x00};
  const ByteVec f32le = {0x00, 0x00, 0xC0, 0xBF};
  const ByteVec f64be = {0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18};
  const ByteVec f64le = {0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0x40};
  EXPECT_EQ(*ByteReader(f32be).F32BE(), 1.5f);
  EXPECT_EQ(*ByteReader(f32le).F32LE(), -1.5f);
  // Exact comparison is right here: the reader reassembles the bit pattern and reinterprets it,
  // with no arithmetic that could round.
  EXPECT_EQ(*ByteReader(f64be).F64BE(), std::numbers::pi);
  EXPECT_EQ(*ByteReader(f64le).F64LE(), std::numbers::pi);
  ByteReader short_f64{std::span(f64be).first(7)};
  EXPECT_FALSE(short_f64.F64BE().has_value());
  EXPECT_EQ(short_f64.Pos(), 0u);
}

TEST(ByteReaderTest, PositionSkipSeekAndPeek) {
  ByteReader r(kCounting);
  EXPECT_EQ(r.Size(), 9u);
  EXPECT_EQ(*r.PeekU8(), 0x01);
  ASSERT_TRUE(r.Skip(2).has_value());
  EXPECT_EQ(r.Remaining(), 7u);
  EXPECT_TRUE(r.Has(7));
  EXPECT_FALSE(r.Has(8));
  auto peek = r.Peek(3);
  ASSERT_TRUE(peek.has_value());
  EXPECT_EQ(ByteVec(peek->begin(), peek->end()), (ByteVec{0x03, 0x04, 0x05}));
  EXPECT_EQ(r.Pos(), 2u);

  // Seven bytes are left. Skip refuses eight and stays at 2, whereas SkipUpTo below takes the
  // seven there are.
  EXPECT_FALSE(r.Skip(8).has_value());
  EXPECT_EQ(r.Pos(), 2u);
  EXPECT_FALSE(r.Peek(8).has_value());
  EXPECT_EQ(r.SkipUpTo(100), 7u);
  EXPECT_TRUE(r.Empty());
  EXPECT_EQ(r.SkipUpTo(1), 0u);
  EXPECT_FALSE(r.PeekU8().has_value());
  // Zero bytes fit even at the end.
  EXPECT_TRUE(r.Skip(0).has_value());

  ASSERT_TRUE(r.Seek(9).has_value());  // the end itself
  EXPECT_FALSE(r.Seek(10).has_value());
  // Seek also goes backwards, so a reader at its end can be used again. Reading the byte at 4 then
  // leaves four of the nine.
  ASSERT_TRUE(r.Seek(4).has_value());
  EXPECT_EQ(*r.U8(), 0x05);
  EXPECT_EQ(r.Rest().size(), 4u);
}

// An empty span may carry a null pointer: zero-length reads still succeed.
TEST(ByteReaderTest, EmptyData) {
  // Both ways to get an empty reader are tried: the default one and one over an empty span.
  for (ByteReader r : {ByteReader(), ByteReader(std::span<const uint8_t>())}) {
    EXPECT_TRUE(r.Empty());
    EXPECT_TRUE(r.Bytes(0).has_value());
    EXPECT_EQ(*r.Chars(0), "");
    EXPECT_TRUE(r.Sub(0).has_value());
    EXPECT_EQ(*r.UintBE(0), 0u);
    EXPECT_TRUE(r.Slice(0, 0).has_value());
    EXPECT_FALSE(r.U8().has_value());
    // Not even the first byte, which carries the length, is there, so the reader must check for
    // the end before it looks at that byte.
    EXPECT_FALSE(r.EbmlSize().has_value());
  }
}

TEST(ByteReaderTest, BytesCharsAndStrings) {
  const std::string text = "moovtrak";
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  ByteReader r(data);
  EXPECT_EQ(*r.Chars(4), "moov");
  EXPECT_EQ(*r.String(3), "tra");
  // Only the final 'k' is left, so each two-byte request fails whole and the position stays at 7.
  EXPECT_FALSE(r.String(2).has_value());
  EXPECT_FALSE(r.Chars(2).has_value());
  EXPECT_FALSE(r.Bytes(2).has_value());
  EXPECT_EQ(r.Pos(), 7u);
  auto last = r.Bytes(1);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ((*last)[0], 'k');
  EXPECT_TRUE(r.Bytes(0).has_value());
}

TEST(ByteReaderTest, SubReadersSlicesAndOffsets) {
  // The base of 1000 stands for the place of these bytes in a larger file. A child's base is its
  // parent's base plus its start, so the child taken at position 1 reports 1001.
  ByteReader r(kCounting, 1000);
  ASSERT_TRUE(r.Skip(1).has_value());
  auto sub = r.Sub(4);
  ASSERT_TRUE(sub.has_value());
  EXPECT_EQ(r.Pos(), 5u);
  EXPECT_EQ(sub->Size(), 4u);
  EXPECT_EQ(sub->Offset(), 1001u);
  EXPECT_EQ(*sub->U16BE(), 0x0203);
  EXPECT_EQ(sub->Offset(), 1003u);
  // The child ends where its bytes end, though the parent's data goes on.
  EXPECT_EQ(*sub->U16BE(), 0x0405);
  EXPECT_FALSE(sub->U8().has_value());

  EXPECT_FALSE(r.Sub(5).has_value());
  EXPECT_EQ(r.Pos(), 5u);
  // Position 5 leaves four bytes, so the claim of 100 is cut to 4 and the parent ends up empty.
  ByteReader clamped = r.SubUpTo(100);
  EXPECT_EQ(clamped.Size(), 4u);
  EXPECT_EQ(clamped.BaseOffset(), 1005u);
  EXPECT_TRUE(r.Empty());

  // Slice counts from the start of the data, not from the current position, so it works although r
  // has been read to its end.
  auto slice = r.Slice(7, 2);
  ASSERT_TRUE(slice.has_value());
  EXPECT_EQ(slice->Offset(), 1007u);
  EXPECT_EQ(*slice->U16BE(), 0x08FF);
  // An empty slice may start at the end itself, 9, but not beyond it, as the offset of 10 below
  // shows.
  EXPECT_TRUE(r.Slice(9, 0).has_value());
  EXPECT_FALSE(r.Slice(8, 2).has_value());
  EXPECT_FALSE(r.Slice(10, 0).has_value());
  // The bound is tested as n > size - offset. A test on offset + n would wrap to 0 here and let
  // the slice through.
  EXPECT_FALSE(r.Slice(1, SIZE_MAX).has_value());
}

struct VintCase {
  std::string_view name;
  ByteVec data;
  size_t max_length;
  uint64_t want_value;
  // The coded length, which is also how far the reader must have moved.
  size_t want_length;
  bool want_unknown;
  // When this is set, the three expected values above are not looked at.
  const Error* want_error;  // nullptr: success
};

void RunVintCases(const std::vector<VintCase>& cases, bool ids) {
  for (const VintCase& c : cases) {
    SCOPED_TRACE(c.name);
    ByteReader r(c.data);
    // EbmlId returns just a number, so the lambda packs it into an EbmlVint to share the checks
    // below. The reader starts at 0, which makes its position after the read the coded length; ids
    // have no unknown form here, hence the false.
    Result<EbmlVint> got = ids ? [&]() -> Result<EbmlVint> {
      auto id = r.EbmlId(c.max_length);
      if (!id) return Unexpected(id.error());
      return EbmlVint{*id, r.Pos(), false};
    }()
                               : r.EbmlSize(c.max_length);
    if (c.want_error) {
      // A failed ASSERT leaves this helper, so the remaining rows of the table are not run.
      ASSERT_FALSE(got.has_value()) << got->value;
      EXPECT_TRUE(errors::Is(got.error(), *c.want_error)) << got.error().Message();
      EXPECT_EQ(r.Pos(), 0u);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(got->value, c.want_value);
    EXPECT_EQ(got->length, c.want_length);
    EXPECT_EQ(r.Pos(), c.want_length);
    EXPECT_EQ(got->unknown, c.want_unknown);
  }
}

TEST(ByteReaderTest, EbmlSizes) {
  const uint64_t kUnknown = kEbmlUnknownSize;
  // The leading zero bits of the first byte give the length, and the marker bit after them is
  // masked off: 0x40 0x7F has one leading zero, so two bytes and 14 value bits, which hold 127.
  // One byte cannot say 127, since 0xFF has every value bit set and means unknown. The row over
  // the limit has all five of its bytes, so it must fail on length and not on short data.
  RunVintCases(
      {
          {"one byte", {0x81}, 8, 1, 1, false, nullptr},
          {"zero", {0x80}, 8, 0, 1, false, nullptr},
          {"largest known one byte", {0xFE}, 8, 126, 1, false, nullptr},
          {"two bytes", {0x40, 0x02}, 8, 2, 2, false, nullptr},
          {"longer than needed", {0x40, 0x01}, 8, 1, 2, false, nullptr},
          {"127 needs two bytes", {0x40, 0x7F}, 8, 127, 2, false, nullptr},
          {"four bytes", {0x10, 0x00, 0x01, 0x05}, 8, 0x105, 4, false, nullptr},
          {"eight bytes", {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, 8, 1, 8, false, nullptr},
          {"eight bytes largest known", {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, 8,
           (uint64_t{1} << 56) - 2, 8, false, nullptr},
          {"trailing bytes stay", {0x82, 0xAA, 0xBB}, 8, 2, 1, false, nullptr},
          {"unknown one byte", {0xFF}, 8, kUnknown, 1, true, nullptr},
          {"unknown two bytes", {0x7F, 0xFF}, 8, kUnknown, 2, true, nullptr},
          {"unknown eight bytes", {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 8, kUnknown, 8, true, nullptr},
          {"almost unknown", {0x7F, 0xFE}, 8, 0x3FFE, 2, false, nullptr},
          {"first byte zero", {0x00, 0x81}, 8, 0, 0, false, &ErrInvalidVint},
          {"longer than allowed", {0x08, 0x00, 0x00, 0x00, 0x01}, 4, 0, 0, false, &ErrInvalidVint},
          {"cut four bytes", {0x10, 0x00}, 8, 0, 0, false, &ErrShortData},
          {"cut eight bytes", {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 8, 0, 0, false, &ErrShortData},
          {"empty", {}, 8, 0, 0, false, &ErrShortData},
      },
      false);
}

TEST(ByteReaderTest, EbmlIdsKeepTheirMarker) {
  // With the marker kept, 0x42 0x82 reads as 0x4282; read as a size, the same bytes would give
  // 0x282. The five-byte id appears twice to show that only max_length decides whether it is
  // accepted.
  RunVintCases(
      {
          {"EBML header", {0x1A, 0x45, 0xDF, 0xA3}, 4, 0x1A45DFA3, 4, false, nullptr},
          {"Void", {0xEC}, 4, 0xEC, 1, false, nullptr},
          {"DocType", {0x42, 0x82, 0x88}, 4, 0x4282, 2, false, nullptr},
          {"three bytes", {0x2A, 0xD7, 0xB1}, 4, 0x2AD7B1, 3, false, nullptr},
          {"five bytes over the default limit", {0x08, 0x01, 0x02, 0x03, 0x04}, 4, 0, 0, false, &ErrInvalidVint},
          {"five bytes allowed", {0x08, 0x01, 0x02, 0x03, 0x04}, 8, 0x0801020304, 5, false, nullptr},
          {"cut", {0x1A, 0x45}, 4, 0, 0, false, &ErrShortData},
          {"zero", {0x00}, 4, 0, 0, false, &ErrInvalidVint},
      },
      true);
}

// A reader walking an element header-first, as the Matroska parser will.
TEST(ByteReaderTest, EbmlElementWalk) {
  // Two elements back to back: id 0x4282 with size byte 0x88, so 8 bytes of text, then id 0xEC
  // with size byte 0x81, so one byte to skip.
  const ByteVec data = {0x42, 0x82, 0x88, 'm', 'a', 't', 'r', 'o', 's', 'k', 'a', 0xEC, 0x81, 0x00};
  ByteReader r(data);
  EXPECT_EQ(*r.EbmlId(), 0x4282u);
  auto size = r.EbmlSize();
  ASSERT_TRUE(size.has_value());
  // The decoded size is the payload length, and reading exactly that much puts the reader on the
  // next id.
  EXPECT_EQ(*r.Chars(size->value), "matroska");
  EXPECT_EQ(*r.EbmlId(), 0xECu);
  auto void_size = r.EbmlSize();
  ASSERT_TRUE(void_size.has_value());
  ASSERT_TRUE(r.Skip(void_size->value).has_value());
  // Any miscounted id, size or payload would leave bytes over or make an earlier step fail.
  EXPECT_TRUE(r.Empty());
}

}  // namespace
}  // namespace pomex::darodirar::bytes
