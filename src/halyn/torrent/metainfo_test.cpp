/*
 * Round-trips a small hand-written torrent to show that the raw info bytes and an unknown key
 * survive, then checks SHA1 against the widely published digest of "abc".
 */
#include "halyn/torrent/metainfo.h"

#include <gtest/gtest.h>

#include "bencode/bencode.h"

namespace pomex::halyn::torrent {
namespace {

TEST(MetaInfoTest, KeepsRawInfoBytesAndUnknownKeys) {
  // An info dictionary with keys out of order: re-encoding would change it, the raw bytes must not.
  std::string info = "d4:name1:a12:piece lengthi16384e6:lengthi1e6:pieces20:aaaaaaaaaaaaaaaaaaaae";
  // "i0e" holds the place of the info value and is replaced by the dictionary above, so the
  // surrounding keys stay readable.
  std::string file = "d8:announce3:url4:infoi0e3:zzzi7ee";
  file.replace(file.find("i0e"), 3, info);
  // The added line break checks that bytes after the first value are tolerated.
  Result<MetaInfo> mi = MetaInfo::Parse(file + "\n");
  ASSERT_TRUE(mi) << mi.error().Message();
  EXPECT_EQ(mi->InfoBytes, info);
  EXPECT_EQ(mi->Announce, "url");
  EXPECT_EQ(mi->InfoHashHex(), HexLower(SHA1(info)));
  // Editing a top-level field must leave InfoBytes, and with it the info hash, unchanged.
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

TEST(SHA1Test, KnownDigest) {
  EXPECT_EQ(HexLower(SHA1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
}  // namespace pomex::halyn::torrent
