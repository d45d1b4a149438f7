#include "digest/file_digests.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "digest/sha256.h"

namespace pomex::digest {
namespace {

namespace fs = std::filesystem;

struct countingHasher {
  int calls = 0;
  FileDigestCache::Hasher fn() {
    return [this](const std::string& p) {
      ++calls;
      return FileSHA256Hex(p);
    };
  }
};

class FileDigestCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("file_digests_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string p = (dir / name).string();
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    return p;
  }
  fs::path dir;
};

// A file read again is hashed once; each change of its bytes is seen, also one that keeps the
// size and gives the modification time back, and also a file replaced by a rename.
TEST_F(FileDigestCacheTest, HashesAgainOnlyWhenTheFileChanged) {
  countingHasher h;
  FileDigestCache cache(h.fn());
  const std::string p = write("shot.png", "first bytes");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cache.SHA256Hex(p).value_or(""), SHA256Hex("first bytes"));
  EXPECT_EQ(h.calls, 1);

  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  write("shot.png", "other bytes");  // same size
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  EXPECT_EQ(cache.SHA256Hex(p).value_or(""), SHA256Hex("other bytes"));
  EXPECT_EQ(h.calls, 2);

  const std::string q = write("next.png", "third bytes");
  fs::rename(q, p);
  EXPECT_EQ(cache.SHA256Hex(p).value_or(""), SHA256Hex("third bytes"));
  EXPECT_EQ(cache.SHA256Hex(p).value_or(""), SHA256Hex("third bytes"));
  EXPECT_EQ(h.calls, 3);

  fs::remove(p);
  EXPECT_FALSE(cache.SHA256Hex(p));
  write("shot.png", "fourth bytes");
  EXPECT_EQ(cache.SHA256Hex(p).value_or(""), SHA256Hex("fourth bytes"));
}

// Past its capacity the least recently asked file is forgotten, and only that one.
TEST_F(FileDigestCacheTest, ForgetsTheLeastRecentlyAsked) {
  countingHasher h;
  FileDigestCache cache(h.fn(), 2);
  const std::string a = write("a.png", "a"), b = write("b.png", "b"), c = write("c.png", "c");
  (void)cache.SHA256Hex(a);
  (void)cache.SHA256Hex(b);
  (void)cache.SHA256Hex(a);  // b is now the oldest
  (void)cache.SHA256Hex(c);
  EXPECT_EQ(h.calls, 3);
  (void)cache.SHA256Hex(a);
  EXPECT_EQ(h.calls, 3);
  (void)cache.SHA256Hex(b);
  EXPECT_EQ(h.calls, 4);
}

// A file written while it was hashed is answered but not kept: the next read hashes it again.
TEST_F(FileDigestCacheTest, AFileChangedWhileReadIsNotKept) {
  const std::string p = write("busy.png", "before");
  int calls = 0;
  FileDigestCache cache([&](const std::string& path) {
    Result<std::string> d = FileSHA256Hex(path);
    if (++calls == 1) {
      std::ofstream(path, std::ios::binary | std::ios::app) << " and after";
    }
    return d;
  });
  EXPECT_EQ(cache.SHA256Hex(p).value_or(""), SHA256Hex("before"));
  EXPECT_EQ(cache.SHA256Hex(p).value_or(""), SHA256Hex("before and after"));
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace pomex::digest
