/*
 * Runs the file helpers against real files in a temporary folder made for each test. Failures that
 * a disk rarely gives are injected through the fault hook by step name, after which the tests look
 * at the error text, the contents and mode of the file, and leftover temporaries. Joining and
 * containment are lexical, so their tests need no folder of their own, while link resolution
 * builds its links on disk.
 */
#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace pomex::files {
namespace {

namespace fs = std::filesystem;

// Inside pomex::files, testing names the fault hook's namespace, so the GoogleTest one needs its
// leading colons.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "pomex-files-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in tmpl, so the buffer must be writable
    // and is copied to dir_ only afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // The hook is global and TearDown runs even after a failed ASSERT, so an injected fault cannot
    // leak into the next test.
    testing::SetFaultHook(nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    return st.st_mode & 07777;
  }
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Put(const fs::path& p, std::string_view data, mode_t mode) {
    std::ofstream(p, std::ios::binary) << data;
    fs::permissions(p, static_cast<fs::perms>(mode));
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted for comparison.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(FilesTest, AtomicWriteCreatesAndReplacesWithMode) {
  const fs::path target = dir_ / "cache.json";
  ASSERT_TRUE(WriteFileAtomic(target, "first", kPrivateFileMode));
  EXPECT_EQ(Slurp(target), "first");
  EXPECT_EQ(ModeOf(target), 0600u);

  // An existing 0644 file shows whether the mode comes from the call or from the file being
  // replaced.
  Put(target, "old", 0644);
  ASSERT_TRUE(WriteFileAtomic(target, std::string(200000, 'x'), kPrivateFileMode));
  EXPECT_EQ(Slurp(target), std::string(200000, 'x'));
  EXPECT_EQ(ModeOf(target), 0600u) << "mode applied even over a 0644 file";
  EXPECT_EQ(Entries(), std::vector<std::string>{"cache.json"}) << "no temporary left";
}

TEST_F(FilesTest, AtomicWriteModeIgnoresUmask) {
  // Under this umask a creation mode of 0644 gives 0600, so 0644 at the end shows that fchmod ran.
  // The umask belongs to the whole process and is put back before the first check that can leave
  // the test.
  const mode_t old = ::umask(077);
  auto status = WriteFileAtomic(dir_ / "shared", "x", 0644);
  ::umask(old);
  ASSERT_TRUE(status);
  EXPECT_EQ(ModeOf(dir_ / "shared"), 0644u);
}

TEST_F(FilesTest, AtomicWriteFailureLeavesOldFileWhole) {
  const fs::path target = dir_ / "state";
  // The steps up to the rename. "syncdir" has its own test below, since it fails after the target
  // was replaced.
  for (const char* step : {"create", "write", "sync", "chmod", "close", "rename"}) {
    SCOPED_TRACE(step);
    Put(target, "old contents", 0644);
    testing::SetFaultHook([step](std::string_view s) { return s == step ? ENOSPC : 0; });
    auto status = WriteFileAtomic(target, "new contents", kPrivateFileMode);
    testing::SetFaultHook(nullptr);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().Message().find("no space left on device"), std::string::npos)
        << status.error().Message();
    EXPECT_EQ(Slurp(target), "old contents");
    EXPECT_EQ(ModeOf(target), 0644u);
    EXPECT_EQ(Entries(), std::vector<std::string>{"state"});
  }
}

TEST_F(FilesTest, AtomicWriteReportsFolderSyncAfterReplacing) {
  const fs::path target = dir_ / "state";
  testing::SetFaultHook([](std::string_view s) { return s == "syncdir" ? EIO : 0; });
  auto status = WriteFileAtomic(target, "new", kPrivateFileMode);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "sync " + dir_.string() + ": input/output error");
  EXPECT_EQ(Slurp(target), "new");
}

TEST_F(FilesTest, AtomicWriteIntoMissingFolder) {
  auto status = WriteFileAtomic(dir_ / "nope" / "file", "x", kPrivateFileMode);
  ASSERT_FALSE(status);
  EXPECT_TRUE(errors::Is(status.error(), ErrNotExist)) << status.error().Message();
  EXPECT_NE(status.error().Message().find(": no such file or directory"), std::string::npos);
}

TEST_F(FilesTest, MkdirAll) {
  const fs::path deep = dir_ / "a" / "b" / "c";
  ASSERT_TRUE(MkdirAll(deep));
  EXPECT_EQ(ModeOf(dir_ / "a"), 0700u);
  EXPECT_EQ(ModeOf(deep), 0700u);
  // The trailing slash makes the last element empty; MkdirAll must step over it to find the parent
  // x.
  ASSERT_TRUE(MkdirAll(dir_ / "x" / "y/", 0750));
  EXPECT_EQ(ModeOf(dir_ / "x" / "y"), 0750u);

  fs::permissions(dir_ / "a", static_cast<fs::perms>(0755));
  ASSERT_TRUE(MkdirAll(dir_ / "a"));
  EXPECT_EQ(ModeOf(dir_ / "a"), 0755u) << "an existing folder is left as it is";

  Put(dir_ / "file", "", 0600);
  // The recursion reaches "file" first and stops there, so the message names it and not
  // "file/sub".
  auto status = MkdirAll(dir_ / "file" / "sub");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "mkdir " + (dir_ / "file").string() + ": not a directory");
}

TEST_F(FilesTest, ReadFileBound) {
  const fs::path p = dir_ / "data";
  Put(p, "12345", 0600);
  EXPECT_EQ(ReadFile(p, 5).value(), "12345");
  auto big = ReadFile(p, 4);
  ASSERT_FALSE(big);
  EXPECT_TRUE(errors::Is(big.error(), ErrTooLarge));
  EXPECT_EQ(big.error().Message(), "read " + p.string() + ": file too large (more than 4 bytes)");
  // Longer than ReadFile's 64 KiB chunk, so the result is put together from several reads.
  Put(p, std::string(300000, 'z'), 0600);
  EXPECT_EQ(ReadFile(p, 300000)->size(), 300000u);

  auto missing = ReadFile(dir_ / "missing", 10);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(errors::Is(missing.error(), ErrNotExist));
  EXPECT_FALSE(errors::Is(missing.error(), ErrPermission));
  EXPECT_EQ(missing.error().Message(),
            "open " + (dir_ / "missing").string() + ": no such file or directory");
}

TEST_F(FilesTest, WriteFileAppliesModeAndTruncates) {
  const fs::path p = dir_ / "plain";
  Put(p, "a much longer old text", 0644);
  ASSERT_TRUE(WriteFile(p, "short", kPrivateFileMode));
  EXPECT_EQ(Slurp(p), "short");
  EXPECT_EQ(ModeOf(p), 0600u);
  testing::SetFaultHook([](std::string_view s) { return s == "write" ? EIO : 0; });
  auto status = WriteFile(p, "x", kPrivateFileMode);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "write " + p.string() + ": input/output error");
}

TEST(JoinWithinTest, Table) {
  const fs::path root = "/data/root";
  struct Case {
    std::string relative;
    std::string want;  // empty: refused
  };
  // "a/../../b" is refused at its second "..", when no element is left to drop. The root need not
  // exist, as nothing here touches the disk.
  const std::vector<Case> cases = {
      {"a/b", "/data/root/a/b"},
      {"a/../b", "/data/root/b"},
      {"./a//b/./c/", "/data/root/a/b/c"},
      {"", "/data/root"},
      {".", "/data/root"},
      {"a/..", "/data/root"},
      {"a\\..\\b", "/data/root/a\\..\\b"},  // backslashes are part of the name
      {"..\\x", "/data/root/..\\x"},
      {"...", "/data/root/..."},
      {"..", ""},
      {"../root/a", ""},
      {"a/../../b", ""},
      {"/etc/passwd", ""},
      {"//x", ""},
      {std::string("a\0b", 3), ""},
  };
  for (const auto& c : cases) {
    auto got = JoinWithin(root, c.relative);
    if (c.want.empty()) {
      ASSERT_FALSE(got) << c.relative << " gave " << got->string();
      EXPECT_TRUE(errors::Is(got.error(), ErrOutsideRoot));
    } else {
      ASSERT_TRUE(got) << c.relative << ": " << got.error().Message();
      EXPECT_EQ(got->string(), c.want) << c.relative;
    }
  }
  EXPECT_EQ(JoinWithin(root, "../x").error().Message(), "path \"../x\" escapes /data/root");
}

TEST(IsWithinTest, WholeElements) {
  EXPECT_TRUE(IsWithin("/a/b", "/a/b"));
  EXPECT_TRUE(IsWithin("/a/b", "/a/b/c"));
  // The trailing slash gives base an empty last element, which IsWithin skips.
  EXPECT_TRUE(IsWithin("/a/b/", "/a/b/c"));
  EXPECT_FALSE(IsWithin("/a/b", "/a/bc"));
  EXPECT_FALSE(IsWithin("/a/b", "/a"));
}

TEST_F(FilesTest, ResolveWithinFollowsLinks) {
  const fs::path root = dir_ / "root";
  const fs::path outside = dir_ / "outside";
  ASSERT_TRUE(MkdirAll(root / "real" / "sub"));
  ASSERT_TRUE(MkdirAll(outside));
  fs::create_directory_symlink(outside, root / "escape");
  fs::create_directory_symlink("real", root / "inner");
  fs::create_symlink("../outside/new", root / "dangling");
  fs::create_directory_symlink(root, dir_ / "rootlink");

  // The expected paths use the canonical root because the temporary folder may itself lie behind a
  // link.
  EXPECT_EQ(ResolveWithin(root, "inner/sub/file").value(), fs::canonical(root) / "real/sub/file");
  EXPECT_EQ(ResolveWithin(root, "missing/deeper").value(), fs::canonical(root) / "missing/deeper");
  EXPECT_EQ(ResolveWithin(dir_ / "rootlink", "real").value(), fs::canonical(root) / "real");
  // "dangling" points at a file that does not exist, yet it is refused, because creating through
  // it would write into outside.
  for (const char* bad : {"escape", "escape/file", "dangling", "../outside"}) {
    auto got = ResolveWithin(root, bad);
    ASSERT_FALSE(got) << bad << " gave " << got->string();
    EXPECT_TRUE(errors::Is(got.error(), ErrOutsideRoot)) << bad;
  }
  // The lexical join alone does not see links.
  EXPECT_TRUE(JoinWithin(root, "escape/file"));
  // A link to itself puts its own name back in the queue until the link limit ends the walk with
  // ELOOP.
  fs::create_symlink("loop", root / "loop");
  EXPECT_FALSE(ResolveWithin(root, "loop/x"));
}

}  // namespace
}  // namespace pomex::files
