/*
 * Checks the size arithmetic and the rotating file against real files in a temporary folder. The
 * limits are a few bytes, so that short strings trigger a rotation and the content of each copy
 * can be worked out by hand. The tests cover refused limits, shifting copies, continuing an
 * existing file, overlong lines, the single-file case, and errors on opening or after closing.
 */
#include "logging/rotating_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace pomex::logging {
namespace {

namespace fs = std::filesystem;

TEST(MaxBytesPerFileTest, Table) {
  struct Case {
    int64_t mb, files, want;
  };
  // Results round down, as in 1048576 / 3 = 349525. Two million files would get less than a byte
  // each, which is raised to 1, while zero or negative input gives 0.
  const Case cases[] = {
      {20, 3, 6990506}, {1, 3, 349525}, {1, 1, 1048576}, {1, 2000000, 1},
      {0, 3, 0},        {3, 0, 0},      {-1, 2, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(maxBytesPerFile(c.mb, c.files), c.want) << c.mb << "/" << c.files;
}

TEST(RotatingWriterTest, RejectsLimits) {
  testing::TempDir dir;
  const std::string path = dir.Join("pomex.log").string();
  // Both limits are bad here; the byte limit is checked first and decides the message.
  auto w = RotatingWriter::Open(path, 0, 0);
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().Message(), "logging: max bytes per file must be greater than zero");
  w = RotatingWriter::Open(path, 10, 0);
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().Message(), "logging: max files must be greater than zero");
  // Limits are checked before the file is opened, so a refusal leaves nothing behind.
  EXPECT_FALSE(fs::exists(path));
}

TEST(RotatingWriterTest, ShiftsCopiesAndDropsTheOldest) {
  testing::TempDir dir;
  const std::string path = dir.Join("pomex.log").string();
  auto w = RotatingWriter::Open(path, 10, 3);
  ASSERT_TRUE(w.has_value()) << w.error().Message();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Two 5-byte lines fill a file; the third starts a new one.
  for (int i = 1; i <= 11; ++i) {
    // The digit wraps from 9 to 0 to keep each line at 5 bytes. Eleven lines make five full files
    // and a sixth with one line; the pairs L1 L2 and L3 L4 have been dropped by then.
    ASSERT_TRUE((*w)->Write("L" + std::to_string(i % 10) + "...").has_value());
  }
  EXPECT_EQ(dir.ReadFile("pomex.log"), "L1...");
  EXPECT_EQ(dir.ReadFile("pomex.log.1"), "L9...L0...");
  EXPECT_EQ(dir.ReadFile("pomex.log.2"), "L7...L8...");
  EXPECT_EQ(dir.ReadFile("pomex.log.3"), "L5...L6...");
  EXPECT_FALSE(fs::exists(path + ".4"));
}

TEST(RotatingWriterTest, AppendsToExistingFileAndCountsItsSize) {
  testing::TempDir dir;
  dir.WriteFile("pomex.log", "12345678");
  const std::string path = dir.Join("pomex.log").string();
  auto w = RotatingWriter::Open(path, 10, 2);
  ASSERT_TRUE(w.has_value());
  // 8 existing bytes plus 2 reach the limit of 10 exactly, so there is no rotation until "c". A
  // writer that started counting from zero would append "c" as well.
  ASSERT_TRUE((*w)->Write("ab").has_value());
  EXPECT_EQ(dir.ReadFile("pomex.log"), "12345678ab");
  ASSERT_TRUE((*w)->Write("c").has_value());
  EXPECT_EQ(dir.ReadFile("pomex.log"), "c");
  EXPECT_EQ(dir.ReadFile("pomex.log.1"), "12345678ab");
}

TEST(RotatingWriterTest, OverlongLineGoesWholeIntoFreshFile) {
  testing::TempDir dir;
  const std::string path = dir.Join("pomex.log").string();
  auto w = RotatingWriter::Open(path, 4, 2);
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE((*w)->Write("ab").has_value());
  // Ten bytes exceed the limit of 4 even in an empty file; the line is still written in one piece,
  // after "ab" has moved to .1.
  ASSERT_TRUE((*w)->Write("0123456789").has_value());
  EXPECT_EQ(dir.ReadFile("pomex.log"), "0123456789");
  EXPECT_EQ(dir.ReadFile("pomex.log.1"), "ab");
}

TEST(RotatingWriterTest, SingleFileIsTruncated) {
  testing::TempDir dir;
  const std::string path = dir.Join("pomex.log").string();
  auto w = RotatingWriter::Open(path, 6, 1);
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE((*w)->Write("aaa").has_value());
  ASSERT_TRUE((*w)->Write("bbb").has_value());
  // "aaa" and "bbb" fill the 6 bytes, so this line empties the file in place. With one file no
  // numbered copy is kept.
  ASSERT_TRUE((*w)->Write("ccc").has_value());
  EXPECT_EQ(dir.ReadFile("pomex.log"), "ccc");
  // Shows that the size was reset with the file: 3 plus 3 fits again, so this line is appended.
  ASSERT_TRUE((*w)->Write("ddd").has_value());
  EXPECT_EQ(dir.ReadFile("pomex.log"), "cccddd");
  EXPECT_FALSE(fs::exists(path + ".1"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RotatingWriterTest, WritesFailAfterClose) {
  testing::TempDir dir;
  const std::string path = dir.Join("pomex.log").string();
  auto w = RotatingWriter::Open(path, 100, 2);
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE((*w)->Write("a").has_value());
  ASSERT_TRUE((*w)->Close().has_value());
  // Without the closed state this write would reopen the file and succeed, since a missing
  // descriptor alone leads to a new open.
  auto st = (*w)->Write("b");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message(), "logging: write log file: file already closed");
  EXPECT_EQ(dir.ReadFile("pomex.log"), "a");
}

TEST(RotatingWriterTest, OpenFailureIsReported) {
  testing::TempDir dir;
  // The parent folder does not exist, and opening creates the file but no folders.
  auto w = RotatingWriter::Open(dir.Join("missing/pomex.log").string(), 10, 2);
  ASSERT_FALSE(w.has_value());
  EXPECT_TRUE(w.error().Message().starts_with("logging: open log file: open ")) << w.error().Message();
}

}  // namespace
}  // namespace pomex::logging
