/*
 * Checks the crypto primitives against published answers, so that a mistake shared by both
 * directions of a round trip would still show. FromHex() and Text() turn the hex vectors into the
 * types the calls take, and results are compared as hex or text. Each primitive has its own test,
 * and refused input is checked beside the good cases for AES-GCM and Base64.
 */
#include "authmaterial/crypto.h"

#include <gtest/gtest.h>

namespace pomex::authmaterial {
namespace {

// Reads two digits per byte, so "cafe" gives 0xca, 0xfe. An odd last digit is dropped without an
// error, so vectors need an even length.
Bytes FromHex(std::string_view hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}
std::string Text(const Bytes& b) { return std::string(AsText(b)); }

// RFC 9106, section 5.3: Argon2id, version 0x13, with secret and associated data.
TEST(Argon2idTest, RFC9106Vector) {
  // Three passes, 32 KiB and four lanes differ from the shared parameters, so this covers
  // Argon2id() itself and not DeriveKey(). 32 KiB is the least Argon2 allows for four lanes, 8 KiB
  // each.
  const std::string password(32, '\x01'), salt(16, '\x02'), secret(8, '\x03'), ad(12, '\x04');
  auto tag = Argon2id(password, salt, 3, 32, 4, 32, secret, ad);
  ASSERT_TRUE(tag) << tag.error().Message();
  EXPECT_EQ(HexEncode(*tag), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

// The GCM specification's AES-256 test cases 13 to 15 (no associated data).
TEST(GCMTest, PublishedVectors) {
  struct Case {
    const char* key;
    const char* iv;
    const char* plain;
    const char* cipher;
    const char* tag;
  };
  const Case cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
       "530f8afbc74536b9a963b4f1c4cb738b"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
       "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
       "b094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const Case& c : cases) {
    Bytes key = FromHex(c.key), iv = FromHex(c.iv);
    // The empty plaintext gives just the 16-byte tag; the 64-byte one gives 80 bytes.
    auto sealed = SealGCM(key, iv, Text(FromHex(c.plain)));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(HexEncode(*sealed), std::string(c.cipher) + c.tag);
    auto opened = OpenGCM(key, iv, *sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, Text(FromHex(c.plain)));
    // Any flipped bit fails authentication.
    Bytes tampered = *sealed;
    // The last byte belongs to the tag, which exists even when the plaintext is empty.
    tampered.back() ^= 1;
    EXPECT_FALSE(OpenGCM(key, iv, tampered));
  }
  // A key one byte short is refused, and so is sealed data of 15 bytes, too short to hold a tag.
  EXPECT_FALSE(SealGCM(Bytes(31), Bytes(12), "x"));
  EXPECT_FALSE(OpenGCM(Bytes(32), Bytes(12), Bytes(15)));
}

TEST(Base64Test, RFC4648VectorsAndStrictness) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto [plain, enc] : vectors) {
    EXPECT_EQ(Base64Encode(std::string_view(plain)), enc);
    auto dec = Base64Decode(enc);
    ASSERT_TRUE(dec) << enc;
    EXPECT_EQ(Text(*dec), plain);
  }
  // The bits of fb ff split into 62, 63 and 60, which are "-", "_" and "8", so both characters
  // special to the URL alphabet appear.
  EXPECT_EQ(Base64Encode(std::string_view("\xfb\xff"), true, false), "-_8");
  EXPECT_EQ(Text(*Base64Decode("-_8", true, false)), "\xfb\xff");
  // In "Zh==" the "h" is 33, whose low four bits are not zero; they belong to no byte, so only
  // "Zg==" is accepted for "f".
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zh==", "Zm9v!A==", "=Zg="}) {
    EXPECT_FALSE(Base64Decode(bad)) << bad;
  }
}

TEST(SHA256Test, KnownDigest) {
  EXPECT_EQ(SHA256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace pomex::authmaterial
