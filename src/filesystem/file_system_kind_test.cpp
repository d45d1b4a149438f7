#include "filesystem/file_system_kind.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace pomex::filesystem {
namespace {

// The kernel's own file system has the same kind everywhere; a path that is not there says so.
TEST(FileSystemKindTest, KindsAsStatfsGivesThem) {
  constexpr int64_t kProc = 0x9FA0;
  Result<int64_t> proc = FileSystemKindOf("/proc");
  ASSERT_TRUE(proc.has_value()) << proc.error().Message();
  EXPECT_EQ(*proc, kProc);
  EXPECT_TRUE(ChangesReachLocalWatches(kProc));
  pomex::testing::TempDir dir;
  const std::string missing = (dir.Path() / "gone").string();
  Result<int64_t> none = FileSystemKindOf(missing);
  ASSERT_FALSE(none.has_value());
  EXPECT_NE(none.error().Message().find(missing), std::string::npos) << none.error().Message();
}

}  // namespace
}  // namespace pomex::filesystem
