#include "paths/instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/format.h"
#include "testing/lock_holder.h"
#include "testing/temp_dir.h"

namespace pomex::paths {
namespace {

namespace fs = std::filesystem;

struct FileState {
  ino_t ino = 0;
  int64_t mtime_ns = 0;
  off_t size = 0;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return {st.st_ino, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec, st.st_size};
}

TEST(DataRootLockTest, HolderWritesItsAddressAndASecondTakeIsRefused) {
  testing::TempDir dir;
  const std::string db = dir.Join("root/db.sqlite").string();
  const fs::path lockFile = dir.Join("root/pomex.lock");

  auto first = DataRootLock::Take(db);
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  EXPECT_EQ((*first)->Roots(), std::vector<std::string>{dir.Join("root").string()});
  struct stat st {};
  ASSERT_EQ(::stat(lockFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(dir.ReadFile("root/pomex.lock"), "");
  ASSERT_TRUE((*first)->Publish("http://127.0.0.1:43117"));
  EXPECT_EQ(dir.ReadFile("root/pomex.lock"), "http://127.0.0.1:43117\n");

  // A lock is per open file, so a second take in this process stands for another program.
  const FileState before = StateOf(lockFile);
  auto second = DataRootLock::Take(db);
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(errors::Is(second.error(), ErrAlreadyRunning));
  EXPECT_EQ(second.error().Message(), "pomex is already running for this data root at http://127.0.0.1:43117");
  EXPECT_EQ(StateOf(lockFile), before) << "the refused start changed the holder's file";

  // An orderly end leaves no address behind and lets the next start in.
  first->reset();
  EXPECT_EQ(dir.ReadFile("root/pomex.lock"), "");
  auto third = DataRootLock::Take(db);
  ASSERT_TRUE(third.has_value()) << third.error().Message();
  // A start that took the lock and was refused before it served leaves the empty file as it was.
  third->reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a rewrite would show in the time
  const FileState empty = StateOf(lockFile);
  ASSERT_TRUE(DataRootLock::Take(db).has_value());
  EXPECT_EQ(StateOf(lockFile), empty);
}

TEST(DataRootLockTest, RefusalWithoutAReadableAddress) {
  // A holder that has not written its address (still starting), or a file holding something else:
  // the refusal comes without an address.
  for (const std::string content :
       {"", "http://127.0.0.1:8080", "http://evil.example:80\n", "http://127.0.0.1:x\n", "http://127.0.0.1:123456\n"}) {
    SCOPED_TRACE(content);
    testing::TempDir dir;
    dir.WriteFile("root/pomex.lock", content);
    testing::LockHolder holder(dir.Join("root/pomex.lock"));
    auto taken = DataRootLock::Take(dir.Join("root/db.sqlite").string(), std::chrono::milliseconds(0));
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error().Message(), "pomex is already running for this data root");
    EXPECT_EQ(dir.ReadFile("root/pomex.lock"), content);
  }
}

TEST(DataRootLockTest, RefusalWaitsForAStartingHolderToWriteItsAddress) {
  testing::TempDir dir;
  const fs::path lockFile = dir.Join("root/pomex.lock");
  dir.WriteFile("root/pomex.lock", "");
  testing::LockHolder holder(lockFile);
  std::thread serving([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    dir.WriteFile("root/pomex.lock", "http://127.0.0.1:40300\n");
  });
  // The wait only bounds a broken run; the address normally comes long before.
  auto taken = DataRootLock::Take(dir.Join("root/db.sqlite").string(), std::chrono::minutes(2));
  serving.join();
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().Message(), "pomex is already running for this data root at http://127.0.0.1:40300");
}

TEST(DataRootLockTest, KilledHolderNeverBlocksAStart) {
  testing::TempDir dir;
  const fs::path lockFile = dir.Join("root/pomex.lock");
  dir.WriteFile("root/pomex.lock", "http://127.0.0.1:40001\n");
  testing::LockHolder holder(lockFile);
  auto refused = DataRootLock::Take(dir.Join("root/db.sqlite").string());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), "pomex is already running for this data root at http://127.0.0.1:40001");

  holder.Kill();
  auto taken = DataRootLock::Take(dir.Join("root/db.sqlite").string());
  ASSERT_TRUE(taken.has_value()) << taken.error().Message();
  EXPECT_EQ(dir.ReadFile("root/pomex.lock"), "") << "the killed holder's address is still there";
  ASSERT_TRUE((*taken)->Publish("http://127.0.0.1:40002"));
  EXPECT_EQ(dir.ReadFile("root/pomex.lock"), "http://127.0.0.1:40002\n");
}

TEST(DataRootLockTest, DefaultRootForABlankPath) {
  testing::TempDataRoot root;
  auto env = root.UseAsDefault();
  auto taken = DataRootLock::Take("");
  ASSERT_TRUE(taken.has_value()) << taken.error().Message();
  EXPECT_EQ((*taken)->Roots(), std::vector<std::string>{root.Root().string()});
  EXPECT_TRUE(fs::exists(root.Root() / "pomex.lock"));
}

TEST(DataRootLockTest, DatabasesElsewhereJoinTheLiveLock) {
  testing::TempDir dir;
  const std::string other = dir.Join("other/db.sqlite").string();
  // Without a live lock (tests, tools) a database's root is left alone.
  ASSERT_TRUE(HoldDatabaseRoot(other));
  EXPECT_FALSE(fs::exists(dir.Join("other/pomex.lock")));

  auto taken = DataRootLock::Take(dir.Join("main/db.sqlite").string());
  ASSERT_TRUE(taken.has_value()) << taken.error().Message();
  ASSERT_TRUE((*taken)->Publish("http://127.0.0.1:40100"));
  ASSERT_TRUE(HoldDatabaseRoot(other));
  ASSERT_TRUE(HoldDatabaseRoot(dir.Join("main/db.sqlite").string()));
  ASSERT_TRUE(HoldDatabaseRoot(dir.Join("other/./db.sqlite").string()));
  EXPECT_EQ((*taken)->Roots(), (std::vector<std::string>{dir.Join("main").string(), dir.Join("other").string()}));
  EXPECT_EQ(dir.ReadFile("other/pomex.lock"), "http://127.0.0.1:40100\n");

  // A root another program holds refuses the database.
  dir.WriteFile("busy/pomex.lock", "http://127.0.0.1:40200\n");
  testing::LockHolder holder(dir.Join("busy/pomex.lock"));
  Status held = HoldDatabaseRoot(dir.Join("busy/db.sqlite").string());
  ASSERT_FALSE(held);
  EXPECT_TRUE(errors::Is(held.error(), ErrAlreadyRunning));
  EXPECT_EQ(held.error().Message(), "pomex is already running for this data root at http://127.0.0.1:40200");
  EXPECT_EQ((*taken)->Roots().size(), 2u);

  // Once the lock is gone nothing joins any more.
  taken->reset();
  holder.Kill();
  ASSERT_TRUE(HoldDatabaseRoot(dir.Join("busy/db.sqlite").string()));
  auto again = DataRootLock::Take(dir.Join("other/db.sqlite").string());
  EXPECT_TRUE(again.has_value()) << "the released lock still holds its second root";
}

}  // namespace
}  // namespace pomex::paths
