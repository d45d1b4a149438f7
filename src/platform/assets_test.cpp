/*
 * Checks path cleaning, content types and the file trees against small sets of files. The disk and
 * tar cases build a temporary folder first, and the tar case then runs the installed tar on it, so
 * the reader is tried on real archives in up to three formats. The truncated archive is made by
 * hand, field by field.
 */
#include "platform/assets.h"

#include <gtest/gtest.h>

#include "base/process.h"
#include "testing/testing.h"

namespace pomex::platform {
namespace {

TEST(AssetPathTest, OnlyCleanRelativePathsPass) {
  struct Case {
    std::string path;
    bool clean;
  };
  // The last path needs its length given: built from the bare literal it would stop at the NUL and
  // be "a", a clean path.
  const std::vector<Case> cases = {
      {"index.html", true},         {"assets/app-1a2b.js", true}, {".keep", true},
      {"", false},                  {"/etc/passwd", false},       {"../secret", false},
      {"assets/../../x", false},    {"./index.html", false},      {"a//b", false},
      {"assets/", false},           {"a\\..\\b", false},          {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCleanAssetPath(c.path), c.clean) << c.path;
}

TEST(AssetPathTest, ContentTypesByExtension) {
  EXPECT_EQ(ContentTypeFor("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(ContentTypeFor("assets/index-abc.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(ContentTypeFor("assets/index-abc.css"), "text/css; charset=utf-8");
  EXPECT_EQ(ContentTypeFor("site.webmanifest"), "application/manifest+json");
  EXPECT_EQ(ContentTypeFor("favicon.ico"), "image/x-icon");
  EXPECT_EQ(ContentTypeFor("blob"), "application/octet-stream");
}

TEST(DirectoryAssetsTest, ReadsInsideTheRootOnly) {
  testing::TempDir dir;
  dir.WriteFile("dist/index.html", "<html>");
  dir.WriteFile("dist/assets/app.js", "js");
  // A real file beside the root, so the "../" lookups below fail because of the path and not for
  // want of a file.
  dir.WriteFile("secret.txt", "no");
  DirectoryAssets assets(dir.Join("dist"));
  EXPECT_TRUE(assets.Exists("index.html"));
  EXPECT_EQ(assets.ReadFile("assets/app.js").value_or(""), "js");
  EXPECT_FALSE(assets.Exists("assets"));  // folders are not files
  EXPECT_FALSE(assets.Exists("../secret.txt"));
  EXPECT_FALSE(assets.ReadFile("../secret.txt"));
  EXPECT_FALSE(assets.ReadFile("missing.js"));
}

TEST(TableAssetsTest, SubFolderViewStripsThePrefix) {
  static constexpr AssetEntry kFiles[] = {
      {".keep", ""},
      {"assets/index.html", "<html>"},
      {"assets/assets/app.js", "js"},
  };
  auto root = std::make_shared<TableAssets>(kFiles);
  EXPECT_FALSE(root->Exists("index.html"));
  SubAssets sub(root, "assets");
  EXPECT_TRUE(sub.Exists("index.html"));
  EXPECT_EQ(sub.ReadFile("assets/app.js").value_or(""), "js");
  // This asks the base for "assets/.keep", which is not in the table; the .keep at the root stays
  // out of sight.
  EXPECT_FALSE(sub.Exists(".keep"));
  EXPECT_FALSE(sub.Exists("../.keep"));
}

TEST(TarAssetsTest, ReadsWhatTarWrites) {
  auto tar = LookPath("tar");
  ASSERT_TRUE(tar) << "tar is not installed: the build packs the front end with it too";
  testing::TempDir dir;
  dir.WriteFile("dist/index.html", "<!doctype html>");
  dir.WriteFile("dist/.keep", "");
  dir.WriteFile("dist/assets/index-0123abcd.js", std::string(1500, 'x'));  // spans blocks
  // The name is 7 + 120 + 4 = 131 bytes, and its last element alone is 124, so splitting it at a
  // slash between the ustar prefix and name fields does not help either.
  const std::string long_name = "assets/" + std::string(120, 'n') + ".css";  // past the 100-byte field
  dir.WriteFile("dist/" + long_name, "body{}");
  for (const char* format : {"gnu", "pax", "ustar"}) {
    SCOPED_TRACE(format);
    const std::string out = dir.Join(std::string(format) + ".tar").string();
    ProcessOptions opts;
    opts.argv = {*tar, "--format=" + std::string(format), "-cf", out, "-C", dir.Join("dist").string(), "."};
    auto ran = RunProcess(Context::Background(), opts);
    ASSERT_TRUE(ran) << ran.error().Message();
    if (ran->exit_code != 0) {
      EXPECT_EQ(std::string(format), "ustar");  // ustar cannot hold the long name
      continue;
    }
    // The tree keeps views into this string, so it has to outlive assets.
    const std::string archive = dir.ReadFile(std::string(format) + ".tar");
    auto assets = TarAssets(archive);
    ASSERT_TRUE(assets) << assets.error().Message();
    EXPECT_EQ((*assets)->ReadFile("index.html").value_or(""), "<!doctype html>");
    EXPECT_TRUE((*assets)->Exists(".keep"));
    EXPECT_EQ((*assets)->ReadFile("assets/index-0123abcd.js").value_or("").size(), 1500u);
    EXPECT_EQ((*assets)->ReadFile(long_name).value_or(""), "body{}");
    // Four files were written; folders, and the entries that only carry a long name, are not
    // counted.
    EXPECT_EQ((*assets)->size(), 4u);
  }
}

TEST(TarAssetsTest, RefusesATruncatedArchive) {
  std::string block(512, '\0');
  block.replace(0, 10, "index.html");
  // Octal 1000 is 512, while 0 bytes are left after the single header block.
  block.replace(124, 11, "00000001000");  // 512 bytes of data that are not there
  block[156] = '0';
  EXPECT_FALSE(TarAssets(block));
  EXPECT_TRUE(TarAssets(std::string(1024, '\0')));  // an empty archive is a valid, empty tree
}

}  // namespace
}  // namespace pomex::platform
