// A run of the program killed in the middle of an image batch (a real process, SIGKILL) loses no
// link the host gave: the run after it sends only the pictures the host never answered for.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "db/repository.h"
#include "endpoints/endpoints.h"
#include "imagehosting/service.h"
#include "imagehosting/test_pixhost.h"
#include "testing/testing.h"

extern char** environ;

namespace pomex::imagehosting {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDBEnv = "POMEX_KILL_TEST_DB";
constexpr const char* kEndpointsEnv = "POMEX_KILL_TEST_ENDPOINTS";
constexpr const char* kSourceEnv = "POMEX_KILL_TEST_SOURCE";
constexpr const char* kShotsEnv = "POMEX_KILL_TEST_SHOTS";
constexpr int kPictures = 5;

std::vector<api::ScreenshotImage> picturesIn(const fs::path& folder) {
  std::vector<api::ScreenshotImage> out;
  for (int i = 1; i <= kPictures; ++i) {
    api::ScreenshotImage img;
    img.Path = (folder / ("frame-0" + std::to_string(i) + ".png")).string();
    out.push_back(img);
  }
  return out;
}

Result<std::vector<api::UploadedImageLink>> uploadAll(const std::string& dbPath, const std::string& source,
                                                      const fs::path& shots) {
  Context ctx;
  auto repo = db::OpenContext(ctx, dbPath);
  if (!repo) return Unexpected(repo.error());
  if (auto st = (*repo)->MigrateContext(ctx); !st) return Unexpected(st.error());
  config::Config cfg;
  cfg.ScreenshotHandling.MaxConcurrentUploads = 1;
  auto service = NewService(nullptr, *repo, cfg);
  api::PreparedMetadata meta;
  meta.SourcePath = source;
  auto out = service->Upload(ctx, meta, "pixhost", "", picturesIn(shots));
  (void)(*repo)->Close();
  return out;
}

// The program's side, run in a process of its own by the test below (never on its own).
TEST(ImageBatchKill, DISABLED_UploadsUntilKilled) {
  const char* db = std::getenv(kDBEnv);
  const char* at = std::getenv(kEndpointsEnv);
  const char* source = std::getenv(kSourceEnv);
  const char* shots = std::getenv(kShotsEnv);
  ASSERT_TRUE(db && at && source && shots);
  ASSERT_TRUE(endpoints::LoadFile(at));
  auto r = uploadAll(db, source, shots);
  ASSERT_TRUE(r) << r.error().Message();
}

TEST(ImageBatchKill, ARestartSendsNoPictureTheHostAnsweredFor) {
  pomex::testing::TempDir dir;
  const fs::path shots = dir.Join("shots");
  fs::create_directories(shots);
  for (int i = 1; i <= kPictures; ++i) dir.WriteFile("shots/frame-0" + std::to_string(i) + ".png", "PNG bytes " + std::to_string(i));
  const std::string source = dir.Join("Release.2020.1080p").string();
  fs::create_directories(source);
  const std::string dbPath = dir.Join("db.sqlite").string();

  // A slow host: each answer a while after its picture arrives, so the kill lands mid-batch.
  pomex::testing::FakeServer server;
  std::atomic<bool> slow{true};
  routeSlowPixhost(server, slow, std::chrono::milliseconds(300));
  const std::string at = dir.WriteFile("endpoints.json", R"({"pixhost": ")" + server.URL("/pix") + "\"}").string();

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args{self, "--gtest_filter=ImageBatchKill.DISABLED_UploadsUntilKilled",
                                "--gtest_also_run_disabled_tests"};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string(kDBEnv) + "=" + dbPath);
  env.push_back(std::string(kEndpointsEnv) + "=" + at);
  env.push_back(std::string(kSourceEnv) + "=" + source);
  env.push_back(std::string(kShotsEnv) + "=" + shots.string());
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);

  // One picture at a time: when the third arrives, the host has answered for the first two.
  const bool reached = server.WaitForRequests(3, std::chrono::seconds(60));
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(reached) << "the program never sent a third picture";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the program ended before it was killed";

  std::vector<std::string> before;
  for (const auto& r : server.Requests()) before.push_back(r.Part("img") ? r.Part("img")->file_name : "");
  ASSERT_GE(before.size(), 3u);
  const std::set<std::string> answered(before.begin(), before.begin() + 2);

  // The restart: every picture ends with a link, and none the host answered for is sent again.
  slow = false;
  server.ClearRequests();
  ASSERT_TRUE(endpoints::LoadFile(at));
  auto again = uploadAll(dbPath, source, shots);
  endpoints::ResetOverrides();
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->size(), static_cast<size_t>(kPictures));
  std::vector<std::string> resent;
  for (const auto& r : server.Requests()) resent.push_back(r.Part("img") ? r.Part("img")->file_name : "");
  for (const auto& name : resent) EXPECT_FALSE(answered.contains(name)) << name << " was sent again";
  EXPECT_EQ(resent.size(), static_cast<size_t>(kPictures) - answered.size());
}

}  // namespace
}  // namespace pomex::imagehosting
