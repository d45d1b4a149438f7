/*
 * Pins down the bencode codec, the metainfo reader and SHA-1. Values must encode to exact bytes
 * and decode back to equal values, and malformed text must be refused. The info dictionary must
 * survive parsing and encoding byte for byte, since the info hash is taken over those bytes.
 */
#include "halyn/torrent/bencode.h"

#include <gtest/gtest.h>

#include "halyn/torrent/metainfo.h"

namespace pomex::halyn::torrent {
namespace {

TEST(BencodeTest, EncodesSortedKeysAndRoundTrips) {
  bencode::Dict d;
  d.emplace("zeta", int64_t{-3});
  d.emplace("alpha", bencode::List{"x", int64_t{0}, bencode::Dict{}});
  d.emplace(std::string("\xff"), "high");  // byte order, not signed char order
  d.emplace("b", std::string("a\0b", 3));
  std::string enc = bencode::Encode(bencode::Value(d));
  // The literal is split after \xff because a hex escape takes in all hex digits that follow:
  // "\xff4" would be a single escape.
  EXPECT_EQ(enc, "d5:alphal1:xi0edee1:b3:" + std::string("a\0b", 3) + "4:zetai-3e1:\xff" "4:highe");
  Result<bencode::Value> back = bencode::Decode(enc);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(*back, bencode::Value(d));
}

// Covers leading and negative zeros, cut-off values, a key without a value, a key that is no
// string, trailing data and a number beyond 64 bits.
TEST(BencodeTest, RefusesMalformedInput) {
  const char* cases[] = {
      "",        "i01e",     "i-0e",    "ie",        "i12",      "5:abc",       "l",   "d1:ae",
      "di1ei2ee", "x",       "i1ei2e",  "-1:a",      "2:a",      "i99999999999999999999e",
  };
  for (const char* c : cases) EXPECT_FALSE(bencode::Decode(c)) << "input: " << c;
  // Opened and closed in balance, so only the depth can be the reason for the refusal.
  std::string deep(bencode::kMaxDepth + 10, 'l');
  deep += std::string(bencode::kMaxDepth + 10, 'e');
  EXPECT_FALSE(bencode::Decode(deep));
}

TEST(MetaInfoTest, KeepsRawInfoBytesAndUnknownKeys) {
  // An info dictionary with keys out of order: re-encoding would change it, the raw bytes must not.
  std::string info = "d4:name1:a12:piece lengthi16384e6:lengthi1e6:pieces20:aaaaaaaaaaaaaaaaaaaae";
  std::string file = "d8:announce3:url4:infoi0e3:zzzi7ee";
  file.replace(file.find("i0e"), 3, info);
  // A newline after the last "e" is accepted here, although bencode::Decode refuses trailing data
  // such as "i1ei2e".
  Result<MetaInfo> mi = MetaInfo::Parse(file + "\n");
  ASSERT_TRUE(mi) << mi.error().Message();
  EXPECT_EQ(mi->InfoBytes, info);
  EXPECT_EQ(mi->Announce, "url");
  EXPECT_EQ(mi->InfoHashHex(), HexLower(SHA1(info)));
  mi->CreatedBy = "me";
  Result<MetaInfo> again = MetaInfo::Parse(mi->Encode());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->InfoBytes, info);
  EXPECT_EQ(again->CreatedBy, "me");
  ASSERT_NE(again->Extra.find("zzz"), again->Extra.end());

  Result<Info> decoded = mi->UnmarshalInfo();
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->Name, "a");
  EXPECT_EQ(decoded->PieceLength, 16384);
  EXPECT_EQ(decoded->Length, 1);
  EXPECT_FALSE(MetaInfo::Parse("d8:announce3:urle"));  // no info
}

// The info hash above is compared with SHA1 itself, so a fixed known digest is needed to notice a
// wrong SHA1.
TEST(SHA1Test, KnownDigest) {
  EXPECT_EQ(HexLower(SHA1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
}  // namespace pomex::halyn::torrent
