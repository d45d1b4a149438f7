/*
 * Exercises ProcessRunner against real /bin/sh children and FindExecutable against files in a
 * temporary folder, so it needs a POSIX system. The run tests check the split between Err, which
 * tells of failure, and Result, which holds output and flags even then.
 */
#include "media/ffmpeg/runner.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/strings.h"
#include "testing/temp_dir.h"

namespace pomex::media::ffmpeg {
namespace {

namespace fs = std::filesystem;

TEST(ProcessRunnerTest, CapturesStreamsStatusAndFolder) {
  ProcessRunner runner;
  RunOutcome r = runner.Run(Context::Background(), "/bin/sh", {"-c", "echo out; echo err >&2; exit 7"}, "");
  EXPECT_EQ(r.Result.ExitCode, 7);
  EXPECT_EQ(r.Result.Stdout, "out\n");
  EXPECT_EQ(r.Result.Stderr, "err\n");
  ASSERT_TRUE(r.Err);
  EXPECT_EQ(r.Err.Message(), "exit status 7");

  pomex::testing::TempDir dir;
  r = runner.Run(Context::Background(), "/bin/sh", {"-c", "pwd"}, dir.Path().string());
  EXPECT_FALSE(r.Err);
  // The shell reports the real folder, so the expected path has its symbolic links resolved first.
  EXPECT_EQ(r.Result.Stdout, fs::canonical(dir.Path()).string() + "\n");

  r = runner.Run(Context::Background(), "/nonexistent/ffmpeg", {"-version"}, "");
  EXPECT_TRUE(r.Err);
  EXPECT_EQ(r.Result.ExitCode, 1);
}

// A full stream is flagged, the first bytes are kept, and exactly the limit is no overflow.
TEST(ProcessRunnerTest, LimitsFlagWithoutFailing) {
  // Stdout may keep 8 bytes and stderr 4; the second run writes 9 and 5, one past each.
  ProcessRunner runner(RunLimits{8, 4});
  RunOutcome exact = runner.Run(Context::Background(), "/bin/sh", {"-c", "printf 12345678; printf abcd >&2"}, "");
  EXPECT_FALSE(exact.Err);
  EXPECT_EQ(exact.Result.Stdout, "12345678");
  EXPECT_FALSE(exact.Result.StdoutExceeded);
  EXPECT_FALSE(exact.Result.StderrExceeded);

  RunOutcome over = runner.Run(Context::Background(), "/bin/sh", {"-c", "printf 123456789; printf abcde >&2"}, "");
  EXPECT_FALSE(over.Err);
  EXPECT_EQ(over.Result.Stdout, "12345678");
  EXPECT_EQ(over.Result.Stderr, "abcd");
  EXPECT_TRUE(over.Result.StdoutExceeded);
  EXPECT_TRUE(over.Result.StderrExceeded);
}

// The context has ended before Run is called, so the result does not hang on timing. With exec the
// shell becomes sleep itself, leaving no second process.
TEST(ProcessRunnerTest, CancelledContextKillsTheChild) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  ProcessRunner runner;
  RunOutcome r = runner.Run(ctx, "/bin/sh", {"-c", "exec sleep 30"}, "");
  ASSERT_TRUE(r.Err);
  EXPECT_TRUE(errors::Is(r.Err, ErrCanceled)) << r.Err.Message();
}

// Blanks around a configured name are trimmed. The refusals cover a missing execute bit, a
// relative name and a folder.
TEST(FindExecutableTest, OnlyAbsoluteConfiguredFilesOrPath) {
  pomex::testing::TempDir dir;
  fs::path tool = dir.WriteFile("tool", "#!/bin/sh\n", 0755);
  fs::path plain = dir.WriteFile("plain", "x", 0644);
  EXPECT_EQ(FindExecutable(" " + tool.string() + " "), tool.string());
  EXPECT_FALSE(FindExecutable(plain.string()));
  EXPECT_FALSE(FindExecutable("./tool"));
  EXPECT_FALSE(FindExecutable(dir.Path().string()));
  std::optional<std::string> sh = FindExecutable("", "sh");
  ASSERT_TRUE(sh);
  EXPECT_EQ(sh->front(), '/');
  // Nothing is created at this path, so the lookup has nowhere to find sh.
  pomex::testing::ScopedEnv path("PATH", dir.Join("empty").string());
  EXPECT_FALSE(FindExecutable("", "sh"));
}

}  // namespace
}  // namespace pomex::media::ffmpeg
