/*
 * Exercises the path, disc type, size, video file and copy functions against real files and links
 * in a temporary directory. Each test lays out its own tree first, then checks both the results
 * and the failures. Failures are matched in two ways: by kind through the error chain, and by
 * exact text or leading text where the wording itself is pinned. Cancellation is tested with a
 * context canceled before the call, on paths that exist, so that only the cancellation can cause
 * the failure.
 */
#include "filesystem/filesystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/error.h"
#include "testing/temp_dir.h"

namespace pomex::filesystem {
namespace {

namespace fs = std::filesystem;

TEST(ValidatePathsTest, Cases) {
  testing::TempDir dir;
  dir.WriteFile("a.mkv", "x");
  fs::create_symlink(dir.Join("gone"), dir.Join("dangling"));
  auto v = NewValidator();
  Context ctx;
  Result<std::vector<std::string>> r = v->ValidatePaths(ctx, {});
  // An empty list gives the bare ErrInvalidInput, so plain equality holds; a blank entry wraps it
  // in a message and needs errors::Is.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrInvalidInput);
  r = v->ValidatePaths(ctx, {"   "});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "filesystem: empty path: invalid input");
  EXPECT_TRUE(errors::Is(r.error(), ErrInvalidInput));
  // The link itself exists but its target does not: the check follows links.
  r = v->ValidatePaths(ctx, {dir.Join("dangling").string()});
  ASSERT_FALSE(r);
  EXPECT_TRUE(errors::Is(r.error(), ErrNotFound));
  EXPECT_EQ(r.error().Message(), "filesystem: path \"" + dir.Join("dangling").string() + "\": not found");

  // The working directory belongs to the whole process, so it is put back before the ASSERT, which
  // returns on failure and would leave later tests in the temporary directory.
  std::string cwd = fs::current_path().string();
  fs::current_path(dir.Path());
  r = v->ValidatePaths(ctx, {" a.mkv ", "./x/../a.mkv", dir.Path().string()});
  fs::current_path(cwd);
  ASSERT_TRUE(r) << r.error().Message();
  // Trimming " a.mkv " and cleaning "./x/../a.mkv" give the same path, and both stay: order and
  // duplicates are kept. The folder x need not exist.
  EXPECT_EQ(*r, (std::vector<std::string>{dir.Join("a.mkv").string(), dir.Join("a.mkv").string(), dir.Path().string()}));

  auto [cctx, cancel] = WithCancel(ctx);
  cancel();
  r = v->ValidatePaths(cctx, {"/"});
  ASSERT_FALSE(r);
  EXPECT_TRUE(errors::Is(r.error(), ErrCanceled));
}

TEST(DetectDiscTypeTest, Cases) {
  testing::TempDir dir;
  dir.WriteFile("file.mkv", "x");
  dir.WriteFile("bd/x/bdmv/index.bdmv", "x");
  dir.WriteFile("lower/video_ts/a", "x");
  dir.WriteFile("dvd/VIDEO_TS/a", "x");
  dir.WriteFile("hd/HVDVD_TS/a", "x");
  dir.WriteFile("both/A/VIDEO_TS/a", "x");
  dir.WriteFile("both/B/BDMV/a", "x");
  dir.WriteFile("self/BDMV/a", "x");
  fs::create_symlink(dir.Join("bd"), dir.Join("linked"));
  struct Case {
    const char* path;
    const char* want;
  };
  // "bdmv" matches in lower case but "video_ts" does not. In "both", A is walked before B, so the
  // DVD wins. The starting folder can itself be the marker, and a link given as the start is not
  // followed.
  const Case cases[] = {{"file.mkv", ""}, {"bd", "BDMV"},    {"lower", ""}, {"dvd", "DVD"},   {"hd", "HDDVD"},
                        {"both", "DVD"},  {"self/BDMV", "BDMV"}, {"linked", ""}};
  for (const Case& c : cases) {
    Result<std::string> got = DetectDiscType(Context(), dir.Join(c.path).string());
    ASSERT_TRUE(got) << c.path << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.path;
  }
  EXPECT_TRUE(errors::Is(DetectDiscType(Context(), dir.Join("none").string()).error(), ErrNotFound));
  EXPECT_TRUE(errors::Is(DetectDiscType(Context(), " ").error(), ErrInvalidInput));
  // Root passes permission checks, so the unreadable folder would not fail there.
  if (::geteuid() != 0) {
    dir.WriteFile("locked/sub/x", "x");
    fs::permissions(dir.Join("locked/sub"), fs::perms::none);
    Result<std::string> got = DetectDiscType(Context(), dir.Join("locked").string());
    // Access is restored before the ASSERT, whose early return would leave the folder locked.
    fs::permissions(dir.Join("locked/sub"), fs::perms::owner_all);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message().rfind("filesystem: scan disc: ", 0), 0u);
  }
  auto [cctx, cancel] = WithCancel(Context());
  cancel();
  Result<std::string> got = DetectDiscType(cctx, dir.Join("both").string());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "filesystem: scan disc interrupted: context canceled: context canceled");
}

TEST(SourceSizeTest, Cases) {
  testing::TempDir dir;
  dir.WriteFile("disc/BDMV/STREAM/1.m2ts", std::string(100, 'x'));
  dir.WriteFile("disc/BDMV/index.bdmv", std::string(10, 'x'));
  fs::path a = dir.WriteFile("a.mkv", std::string(7, 'x'));
  fs::create_symlink(a, dir.Join("disc/link.mkv"));   // counts nothing in a disc tree
  fs::create_symlink(a, dir.Join("alink.mkv"));       // counts its target in a list
  Context ctx;
  // 100 + 10 bytes; the link inside the tree adds nothing.
  EXPECT_EQ(*SourceSize(ctx, dir.Join("disc").string(), "BDMV", {}, ""), 110);
  // With a disc type set, a plain file counts as 0 although it holds 7 bytes.
  EXPECT_EQ(*SourceSize(ctx, a.string(), "BDMV", {}, ""), 0);
  // 7 for a.mkv, 7 for its repeat and 7 for the link's target make 21. The blank entry, the
  // missing file and the folder are passed over without an error.
  EXPECT_EQ(*SourceSize(ctx, dir.Path().string(), "", {a.string(), " ", a.string(), dir.Join("alink.mkv").string(),
                                                      dir.Join("missing").string(), dir.Join("disc").string()}, ""),
            21);
  // An empty list falls back to the video path; with neither, the size is 0 rather than a failure.
  EXPECT_EQ(*SourceSize(ctx, dir.Path().string(), "", {}, a.string()), 7);
  EXPECT_EQ(*SourceSize(ctx, dir.Path().string(), "", {}, ""), 0);
  EXPECT_TRUE(errors::Is(SourceSize(ctx, dir.Join("nope").string(), "DVD", {}, "").error(), ErrNotFound));
  EXPECT_TRUE(errors::Is(SourceSize(ctx, "", "", {}, "").error(), ErrInvalidInput));
}

TEST(VideoFilesTest, CollectAndClassify) {
  testing::TempDir dir;
  dir.WriteFile("rel/b.mkv", std::string(5, 'x'));
  dir.WriteFile("rel/a.MP4", std::string(9, 'x'));
  dir.WriteFile("rel/Show.Sample.mkv", "x");
  dir.WriteFile("rel/show!sample.mkv", "x");
  dir.WriteFile("rel/SAMPLE.MP4", "x");
  dir.WriteFile("rel/movie.avi", "x");
  dir.WriteFile("rel/sub/c.mkv", "x");
  dir.WriteFile("nested/sub/c.mkv", "x");
  fs::path nfo = dir.WriteFile("x.nfo", "x");
  Context ctx;
  Result<VideoFiles> v = CollectVideoFiles(ctx, dir.Join("rel").string(), false);
  ASSERT_TRUE(v) << v.error().Message();
  std::string rel = dir.Join("rel").string();
  // Names come back sorted with full paths, extensions match in any case, and subfolders are not
  // entered. "show!sample.mkv" stays, while the names with ".Sample" or just "SAMPLE" are dropped.
  EXPECT_EQ(v->Files, (std::vector<std::string>{rel + "/a.MP4", rel + "/b.mkv", rel + "/show!sample.mkv"}));
  EXPECT_EQ(v->Primary, rel + "/a.MP4");
  v = CollectVideoFiles(ctx, rel, true);
  EXPECT_EQ(v->Primary, rel + "/a.MP4");
  // A path to a single file is returned as it is, even without a video extension.
  v = CollectVideoFiles(ctx, nfo.string(), false);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Primary, nfo.string());
  v = CollectVideoFiles(ctx, dir.Join("nested").string(), false);
  ASSERT_FALSE(v);
  EXPECT_TRUE(errors::Is(v.error(), ErrNotFound));

  EXPECT_TRUE(IsVideoFile("X.MKV"));
  EXPECT_TRUE(IsVideoFile("dir.d/x.ts"));
  // Only the last path component's extension counts, and a name without a dot has none.
  EXPECT_FALSE(IsVideoFile("dir.mkv/x"));
  EXPECT_FALSE(IsVideoFile("mkv"));
  EXPECT_EQ(SupportedVideoExtensions(), (std::vector<std::string>{".mkv", ".mp4", ".ts"}));
}

TEST(CopyFileTest, ReplacesLargerFileAndKeepsMode) {
  testing::TempDir dir;
  fs::path src = dir.WriteFile("src", "short", 0640);
  // The old content is longer than the new, so any bytes left over from it would show in the
  // comparison.
  fs::path dst = dir.WriteFile("dst", std::string(1000, 'L'));
  ASSERT_TRUE(CopyFile(src.string(), dst.string()));
  EXPECT_EQ(dir.ReadFile("dst"), "short");
  struct stat st{};
  ASSERT_EQ(::stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  Status missing = CopyFile(dir.Join("nope").string(), dst.string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message().rfind("filesystem: open source file: ", 0), 0u);
  // Missing parent folders are not created; the copy fails instead.
  Status bad_dst = CopyFile(src.string(), dir.Join("no/dir/x").string());
  ASSERT_FALSE(bad_dst);
  EXPECT_EQ(bad_dst.error().Message().rfind("filesystem: create destination file: ", 0), 0u);
}

}  // namespace
}  // namespace pomex::filesystem
