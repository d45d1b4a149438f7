#include "digest/sha256.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pomex::digest {
namespace {

// Published test vectors of the algorithm.
TEST(SHA256Test, KnownVectors) {
  EXPECT_EQ(SHA256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(SHA256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(SHA256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// Pieces of any size give the digest of the whole, and Final starts the hasher again.
TEST(SHA256Test, StreamingMatchesOneShotAndRestarts) {
  std::string million(1000000, 'a');
  SHA256 h;
  for (size_t at = 0, step = 1; at < million.size(); at += step, step = step * 3 % 4097 + 1) {
    h.Update(std::string_view(million).substr(at, step));
  }
  EXPECT_EQ(h.FinalHex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  h.Update("abc");
  EXPECT_EQ(h.FinalHex(), SHA256Hex("abc"));
  std::vector<uint8_t> bytes{'a', 'b', 'c'};
  EXPECT_EQ(HexDigest(SHA256Of(bytes)), SHA256Hex("abc"));
}

// The reporting constructor gives the same hasher.
TEST(SHA256Test, NewReportsInsteadOfAborting) {
  Result<SHA256> h = SHA256::New();
  ASSERT_TRUE(h) << h.error().Message();
  h->Update("abc");
  EXPECT_EQ(h->FinalHex(), SHA256Hex("abc"));
  EXPECT_EQ(ErrUnavailable.Message(), "sha256 unavailable");
}

// A file's digest is that of its bytes, larger than one read included; a missing file is an error.
TEST(SHA256Test, FileDigestIsItsBytes) {
  const auto dir = std::filesystem::temp_directory_path() / ("sha256_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "big.bin").string();
  std::string bytes(200 * 1024 + 7, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  std::ofstream(path, std::ios::binary) << bytes;
  auto got = FileSHA256Hex(path);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, SHA256Hex(bytes));
  EXPECT_FALSE(FileSHA256Hex((dir / "missing.bin").string()));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pomex::digest
