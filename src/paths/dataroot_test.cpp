/*
 * Checks which default database path is chosen, which folders are created and with what mode,
 * which names are refused, and how failures are worded. The fixture points both environment
 * variables into one temporary folder, so its tests stay away from the real home, and a test
 * overrides them with a further ScopedEnv of its own. The wording and disk room tests feed in
 * made-up errors and sizes, so they need no read-only or full disk; only the last check asks a
 * real one.
 */
#include "paths/dataroot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "base/files.h"
#include "testing/temp_dir.h"

namespace pomex::paths {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// A temporary config home and home folder, set in the environment for one test.
class DataRootTest : public ::testing::Test {
 protected:
  fs::path ConfigHome() const { return dir_.Join("config"); }
  fs::path Home() const { return dir_.Join("home"); }
  // Makes an empty file and its parent folders. WriteFile is given a name relative to the
  // temporary folder, so p has to lie below it.
  void Touch(const fs::path& p) const {
    fs::create_directories(p.parent_path());
    dir_.WriteFile(fs::relative(p, dir_.Path()).string(), "");
  }

  // Must stay the first member: the two below call dir_.Join in their initialisers, and members
  // are built in the order they are declared.
  pomex::testing::TempDir dir_;
  pomex::testing::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.Join("config").string()};
  pomex::testing::ScopedEnv home_{"HOME", dir_.Join("home").string()};
};

TEST_F(DataRootTest, DefaultPathPrefersConfigFolder) {
  const fs::path current = ConfigHome() / "pomex" / "db.sqlite";
  const fs::path legacy = ConfigHome() / ".pomex" / "db.sqlite";
  // Neither exists: the new location, not created.
  EXPECT_EQ(DefaultPath().value(), current.string());
  EXPECT_FALSE(fs::exists(current.parent_path()));
  // The older file is made first and the current one second, so the last check has both present
  // and shows that the current one wins.
  Touch(legacy);
  EXPECT_EQ(DefaultPath().value(), legacy.string());
  Touch(current);
  EXPECT_EQ(DefaultPath().value(), current.string());
}

TEST_F(DataRootTest, DirectoryNamedLikeTheDatabaseDoesNotCount) {
  // With a folder at both places, lstat succeeds but S_ISREG does not hold, so the answer is the
  // fallback for when no database is found.
  fs::create_directories(ConfigHome() / "pomex" / "db.sqlite");
  fs::create_directories(ConfigHome() / ".pomex" / "db.sqlite");
  EXPECT_EQ(DefaultPath().value(), (ConfigHome() / "pomex" / "db.sqlite").string());
}

TEST_F(DataRootTest, LinkToDatabaseDoesNotCount) {
  Touch(dir_.Join("elsewhere.sqlite"));
  fs::create_directories(ConfigHome() / ".pomex");
  // The link leads to a real regular file, so a check that followed links would return the .pomex
  // path here.
  fs::create_symlink(dir_.Join("elsewhere.sqlite"), ConfigHome() / ".pomex" / "db.sqlite");
  EXPECT_EQ(DefaultPath().value(), (ConfigHome() / "pomex" / "db.sqlite").string());
}

TEST_F(DataRootTest, HomeLegacyOnlyWhenHomeIsConfigHome) {
  Touch(Home() / ".pomex" / "db.sqlite");
  EXPECT_EQ(DefaultPath().value(), (ConfigHome() / "pomex" / "db.sqlite").string());
  // The trailing slash makes the two variables differ as text; they name one folder only once both
  // are cleaned.
  pomex::testing::ScopedEnv same("XDG_CONFIG_HOME", Home().string() + "/");
  EXPECT_EQ(DefaultPath().value(), (Home() / ".pomex" / "db.sqlite").string());
  // Case matters on Linux: another spelling is another folder.
  pomex::testing::ScopedEnv upper("HOME", dir_.Join("HOME").string());
  fs::create_directories(dir_.Join("HOME"));
  EXPECT_NE(DefaultPath().value(), (dir_.Join("HOME") / ".pomex" / "db.sqlite").string());
}

TEST_F(DataRootTest, WithoutConfigHomeUsesHome) {
  pomex::testing::ScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
  // No database exists under the home folder: without a config home the path is returned with no
  // look at the disk.
  EXPECT_EQ(DefaultPath().value(), (Home() / ".pomex" / "db.sqlite").string());
  pomex::testing::ScopedEnv empty("XDG_CONFIG_HOME", "");
  EXPECT_EQ(DefaultPath().value(), (Home() / ".pomex" / "db.sqlite").string());
}

TEST_F(DataRootTest, RootDirOfSpecialPathsIsTheDefaultRoot) {
  const std::string want = (ConfigHome() / "pomex").string();
  // The padded entries need the trimming done before the comparison, and the URI shows that the
  // file it names, x.db, plays no part in the root.
  for (std::string_view db : {"", "  ", ":memory:", " :memory: ", "file:x.db?mode=memory"}) {
    auto root = RootDir(db);
    ASSERT_TRUE(root.has_value()) << db;
    EXPECT_EQ(*root, want) << db;
  }
  // The folder was missing before the loop, so its mode is the one RootDir gave it.
  EXPECT_EQ(ModeOf(want), 0700u);
}

TEST_F(DataRootTest, RootDirOfGivenPath) {
  const fs::path db = dir_.Join("data/nested/./my.sqlite");
  EXPECT_EQ(RootDir(db.string()).value(), dir_.Join("data/nested").string());
  // Both levels were missing, and the upper one must get the private mode too, not just the last.
  EXPECT_EQ(ModeOf(dir_.Join("data")), 0700u);
  EXPECT_EQ(ModeOf(dir_.Join("data/nested")), 0700u);
  // A relative path keeps its folder relative.
  const fs::path old = fs::current_path();
  // The working folder belongs to the whole process, so the results are collected first and the
  // old folder is put back before they are examined.
  fs::current_path(dir_.Path());
  auto rel = RootDir("rel//sub/db.sqlite");
  auto bare = RootDir("db.sqlite");
  auto bare_sub = Subdir("db.sqlite", "tmp");
  fs::current_path(old);
  EXPECT_EQ(rel.value(), "rel/sub");
  EXPECT_EQ(bare.value(), ".");
  // The root is "." here, and the cleaned join gives "tmp" rather than "./tmp".
  EXPECT_EQ(bare_sub.value(), "tmp");
  EXPECT_TRUE(fs::is_directory(dir_.Join("tmp")));
  EXPECT_TRUE(fs::is_directory(dir_.Join("rel/sub")));
}

TEST_F(DataRootTest, SubdirsAndFiles) {
  const std::string db = dir_.Join("root/db.sqlite").string();
  for (std::string_view name : {"tmp", "cache", "logs", "nfo", "cookies", "tracker-icons"}) {
    // The first call also has to create root itself, since nothing has made it yet.
    auto sub = Subdir(db, name);
    ASSERT_TRUE(sub.has_value()) << name;
    EXPECT_EQ(*sub, dir_.Join("root").string() + "/" + std::string(name));
    EXPECT_EQ(ModeOf(*sub), 0700u) << name;
  }
  auto file = FileInSubdir(db, "cache", "tmdb.json");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(*file, dir_.Join("root/cache/tmdb.json").string());
  // Only the cache folder is created; the file is just named.
  EXPECT_FALSE(fs::exists(*file));
  // An empty name joins to the folder itself and is not refused as climbing out.
  EXPECT_EQ(CookiePath(db, "").value(), dir_.Join("root/cookies").string());
  EXPECT_EQ(CookiePath(db, "PTP.txt").value(), dir_.Join("root/cookies/PTP.txt").string());
}

TEST_F(DataRootTest, NamesMayNotClimbOut) {
  const std::string db = dir_.Join("root/db.sqlite").string();
  auto sub = Subdir(db, "../outside");
  ASSERT_FALSE(sub.has_value());
  EXPECT_TRUE(sub.error().Message().starts_with(R"(database: create subdir "../outside": )"));
  // The refusal has to come before the folder is created, or "outside" would now stand next to
  // root.
  EXPECT_FALSE(fs::exists(dir_.Join("outside")));
  auto file = CookiePath(db, "../../etc/passwd");
  ASSERT_FALSE(file.has_value());
  // An absolute name is refused outright, not taken as root/cookies/etc/passwd.
  EXPECT_FALSE(CookiePath(db, "/etc/passwd").has_value());
}

TEST_F(DataRootTest, CreateFailures) {
  // A regular file stands where a folder is needed, which stops even a user whom permission bits
  // would not.
  dir_.WriteFile("blocker", "x");
  auto root = RootDir(dir_.Join("blocker/db.sqlite").string());
  ASSERT_FALSE(root.has_value());
  EXPECT_TRUE(root.error().Message().starts_with("database: create root dir: ")) << root.error().Message();
  // Here r2 is a proper folder, so RootDir succeeds and the failure comes from Subdir's own step,
  // with its own words.
  dir_.WriteFile("r2/cache", "x");
  auto sub = Subdir(dir_.Join("r2/db.sqlite").string(), "cache");
  ASSERT_FALSE(sub.has_value());
  EXPECT_TRUE(sub.error().Message().starts_with(R"(database: create subdir "cache": )")) << sub.error().Message();
}

TEST(SameConfigRootTest, CleanedAndCaseSensitive) {
  EXPECT_TRUE(internal::sameConfigRoot("/a/b/", "/a/./b"));
  EXPECT_FALSE(internal::sameConfigRoot("/a/B", "/a/b"));
}

}  // namespace
}  // namespace pomex::paths

namespace pomex::paths {
namespace {

// A write the system refused for the file system's sake is worded as what it is, naming the path.
TEST(WriteRefusalTest, ReadOnlyAndFullAreNamedWithTheirPath) {
  struct Case {
    int errnum;
    const Error* kind;  // none: the error as it was
    std::string words;
  };
  const Case cases[] = {
      {EROFS, &ErrDataRootNotWritable,
       "pomex cannot write to its data root: open /data/pomex.lock: read-only file system"},
      {EACCES, &ErrDataRootNotWritable, "pomex cannot write to its data root: open /data/pomex.lock: permission denied"},
      {ENOSPC, &ErrDiskFull, "the disk is full: open /data/pomex.lock: no space left on device"},
      {EDQUOT, &ErrDiskFull, "the disk is full: open /data/pomex.lock: disk quota exceeded"},
      {EIO, nullptr, "open /data/pomex.lock: input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errnum);
    const Error worded = WriteRefusal(files::MakePathError("open", "/data/pomex.lock", c.errnum));
    EXPECT_EQ(worded.Message(), c.words);
    // Each error is compared with both kinds, so a wrong second match fails too. For EIO kind is
    // null and equals neither address, so neither may match.
    for (const Error* kind : {&ErrDataRootNotWritable, &ErrDiskFull}) EXPECT_EQ(errors::Is(worded, *kind), kind == c.kind);
  }
  // With no path error inside, there is no errno to judge by and the error comes back unchanged.
  EXPECT_EQ(WriteRefusal(errors::New("not a path")).Message(), "not a path");
}

}  // namespace
}  // namespace pomex::paths

namespace pomex::paths {
namespace {

// A start is refused before it serves when the root's disk has less room than it writes.
TEST(RefuseFullDiskTest, LessRoomThanAStartWritesIsADiskFull) {
  // The limit itself is enough room: 1048575 bytes are refused and 1048576 pass. The last value
  // does not fit in 32 bits, so a narrowed count would show.
  const struct {
    unsigned long long room;
    bool refused;
  } cases[] = {{0, true}, {kLeastRoomToStart - 1, true}, {kLeastRoomToStart, false}, {1ULL << 40, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    Status st = internal::refuseFullDisk("/data", c.room);
    ASSERT_EQ(!st, c.refused);
    if (!st) {
      EXPECT_TRUE(errors::Is(st.error(), ErrDiskFull));
      EXPECT_EQ(st.error().Message(), "the disk is full: write /data: no space left on device");
    }
  }
  pomex::testing::TempDir dir;
  // Goes through the real statvfs, so the disk with the temporary folder needs at least 1 MiB
  // free.
  EXPECT_TRUE(RefuseFullDisk(dir.Path().string())) << "the test machine's disk has room";
}

}  // namespace
}  // namespace pomex::paths
