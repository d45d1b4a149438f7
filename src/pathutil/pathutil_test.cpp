/*
 * Checks path cleaning with tables of plain text, and path comparison with both text and real
 * links in a TempDir. The link tests set up folders first and then compare paths through the link
 * with paths through its target, including tails that were never created.
 */
#include "pathutil/pathutil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace pomex::pathutil {
namespace {

namespace fs = std::filesystem;

TEST(CleanTest, Table) {
  struct Case {
    std::string_view in, want;
  };
  // The dot cases differ by kind of path: "a/../.." keeps one ".." because it is relative, "/../x"
  // loses it at the root, and "a/.." leaves nothing and becomes ".".
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {" /a/b/ ", "/a/b"},
      {"/a//b/./c/..", "/a/b"},
      {"a/../..", ".."},
      {"/../x", "/x"},
      {".", "."},
      {"./", "."},
      {"a/..", "."},
      {"//", "/"},
      // A backslash is part of a name, not a separator.
      {"C:\\a\\..\\b", "C:\\a\\..\\b"},
      {"dir\\x/../y", "y"},
  };
  for (const Case& c : cases) EXPECT_EQ(Clean(c.in), c.want) << "input: \"" << c.in << "\"";
}

TEST(BaseTest, Table) {
  struct Case {
    std::string_view in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"  ", ""},
      {"/", "/"},
      {"///", "/"},
      {".", "."},
      {"a/..", "."},
      {"/media/Movie.2020/", "Movie.2020"},
      {"/media/Movie.2020/file.mkv", "file.mkv"},
      {"/media/x/..", "media"},
      {"name\\with\\backslashes.mkv", "name\\with\\backslashes.mkv"},
  };
  for (const Case& c : cases) EXPECT_EQ(Base(c.in), c.want) << "input: \"" << c.in << "\"";
}

TEST(SamePathTest, LexicalForms) {
  // Both sides clean to /data/x, so they match as text and the folder need not exist.
  EXPECT_TRUE(SamePath("/data/x", "/data//y/../x/"));
  EXPECT_TRUE(SamePath(" /data/x ", "/data/./x"));
  EXPECT_FALSE(SamePath("", "/data"));
  EXPECT_FALSE(SamePath("/data", "  "));
  // Case-sensitive file system: two spellings are two folders.
  EXPECT_FALSE(SamePath("/data/Movie", "/data/movie"));
  EXPECT_FALSE(SamePath("/data/x", "/data/y"));
}

TEST(SamePathTest, RelativeAgainstWorkingFolder) {
  testing::TempDir dir;
  const fs::path old = fs::current_path();
  // The working folder belongs to the whole process, so the result is stored and the old folder
  // put back before the check.
  fs::current_path(dir.Path());
  const bool same = SamePath("sub/file", (dir.Path() / "sub" / "file").string());
  fs::current_path(old);
  EXPECT_TRUE(same);
}

TEST(SamePathTest, LinksResolve) {
  testing::TempDir dir;
  fs::create_directories(dir.Join("real/inner"));
  fs::create_directory_symlink(dir.Join("real"), dir.Join("link"));
  EXPECT_TRUE(SamePath(dir.Join("link").string(), dir.Join("real").string()));
  // The link is resolved in the middle of the path as well, not just as its last element.
  EXPECT_TRUE(SamePath(dir.Join("link/inner").string(), dir.Join("real/inner").string()));
  // The missing tail is kept after the resolved prefix.
  EXPECT_TRUE(SamePath(dir.Join("link/missing/x").string(), dir.Join("real/missing/x").string()));
  // Both resolve to the folder "real", but the missing names a and b still tell them apart.
  EXPECT_FALSE(SamePath(dir.Join("link/a").string(), dir.Join("real/b").string()));
}

TEST(IsWithinRootTest, Lexical) {
  struct Case {
    std::string_view root, path;
    bool want;
  };
  // "/data2/x" shares the letters of "/data" but not a whole element, and "/data/../etc" is
  // cleaned to "/etc" before the comparison.
  const Case cases[] = {
      {"/data", "/data", true},
      {"/data", "/data/x/y", true},
      {"/data/", "/data/x", true},
      {"/data", "/data2/x", false},
      {"/data", "/data/../etc", false},
      {"/data", "/", false},
      {"/", "/anything", true},
      {"", "/data", false},
      {"/data", "", false},
      // Case-sensitive: a differently cased folder is outside.
      {"/data/Root", "/data/root/x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsWithinRoot(c.root, c.path), c.want) << c.root << " / " << c.path;
  }
}

TEST(IsWithinRootTest, MissingPathBelowExistingRoot) {
  testing::TempDir dir;
  // Only the temporary folder exists; the three missing names are added to its real path, so the
  // answer holds even if that folder is itself reached through a link.
  EXPECT_TRUE(IsWithinRoot(dir.Path().string(), dir.Join("not/yet/here").string()));
}

TEST(IsWithinRootTest, LinkOutOfRootIsOutside) {
  testing::TempDir dir;
  fs::create_directories(dir.Join("root"));
  fs::create_directories(dir.Join("outside"));
  fs::create_directory_symlink(dir.Join("outside"), dir.Join("root/escape"));
  // As text the path lies below root, so only the resolved form, outside/file, can reject it.
  EXPECT_FALSE(IsWithinRoot(dir.Join("root").string(), dir.Join("root/escape/file").string()));
  // The lexical test comes first: the link's own name is a different place.
  fs::create_directory_symlink(dir.Join("root"), dir.Join("rootlink"));
  // The child really is inside the folder that rootlink points to, yet its text does not start
  // with the link's name.
  EXPECT_FALSE(IsWithinRoot(dir.Join("rootlink").string(), dir.Join("root/child").string()));
  // With the link on both sides the textual test passes, and both then resolve below the same real
  // folder.
  EXPECT_TRUE(IsWithinRoot(dir.Join("rootlink").string(), dir.Join("rootlink/child").string()));
}

}  // namespace
}  // namespace pomex::pathutil
