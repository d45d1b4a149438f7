/*
 * Compares encoded text byte for byte, reads it back to an equal value, and feeds the reader
 * malformed inputs that it must refuse.
 */
#include "bencode/bencode.h"

#include <gtest/gtest.h>

namespace pomex {
namespace {

TEST(BencodeTest, EncodesSortedKeysAndRoundTrips) {
  bencode::Dict d;
  d.emplace("zeta", int64_t{-3});
  d.emplace("alpha", bencode::List{"x", int64_t{0}, bencode::Dict{}});
  d.emplace(std::string("\xff"), "high");  // byte order, not signed char order
  // The explicit length keeps the zero byte, where a plain literal would end.
  d.emplace("b", std::string("a\0b", 3));
  std::string enc = bencode::Encode(bencode::Value(d));
  // The literal is split after \xff because the 4 would otherwise join the hex escape.
  EXPECT_EQ(enc, "d5:alphal1:xi0edee1:b3:" + std::string("a\0b", 3) + "4:zetai-3e1:\xff" "4:highe");
  Result<bencode::Value> back = bencode::Decode(enc);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(*back, bencode::Value(d));
}

TEST(BencodeTest, RefusesMalformedInput) {
  const char* cases[] = {
      "",        "i01e",     "i-0e",    "ie",        "i12",      "5:abc",       "l",   "d1:ae",
      "di1ei2ee", "x",       "i1ei2e",  "-1:a",      "2:a",      "i99999999999999999999e",
  };
  for (const char* c : cases) EXPECT_FALSE(bencode::Decode(c)) << "input: " << c;
  // The 522 lists are all closed, so only their depth can cause the refusal.
  std::string deep(bencode::kMaxDepth + 10, 'l');
  deep += std::string(bencode::kMaxDepth + 10, 'e');
  EXPECT_FALSE(bencode::Decode(deep));
}

}  // namespace
}  // namespace pomex
