/*
 * Builds real cores over one migrated repository in a temporary data root and checks how they
 * fail, log and share. The fixture opens the repository and prepares valid settings, which the
 * tests then alter in a single respect. Each test closes the cores it built, and then their
 * loggers, while TearDown closes the repository last. The seeding test moves a record through the
 * caches of two live cores.
 */
#include "guishared/runtime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "api/logger.h"
#include "base/strings.h"
#include "testing/temp_dir.h"

namespace pomex::guishared {
namespace {

namespace fs = std::filesystem;

// Starts from the embedded defaults and fills in the client's address and login. EXPECT_ is used
// because ASSERT_ cannot stand in a function that returns a value.
config::Config validSettings(const fs::path& dbPath) {
  Result<config::Config> cfg = config::LoadEmbeddedDefaultConfig();
  EXPECT_TRUE(cfg.has_value());
  auto& q = cfg->TorrentClients.at("qbittorrent");
  q.QbitURL = "localhost:8080";
  q.QbitUser = "u";
  q.QbitPass = "p";
  cfg->MainSettings.DBPath = dbPath.string();
  // Off by default here; the log file test turns it back on.
  cfg->Logging.FileEnabled = false;
  return *cfg;
}

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::OpenWithLoggerContext(ctx, root.DBPath().string(), std::make_shared<api::NopLogger>());
    ASSERT_TRUE(opened.has_value()) << opened.error().Message();
    repo = *opened;
    ASSERT_TRUE(repo->MigrateContext(ctx).has_value());
    cfg = validSettings(root.DBPath());
    // The parent of the written file is the release folder, which serves as the request's path.
    release = media.WriteFile("Some.Release.2020/a.mkv", "0123456789").parent_path().string();
  }
  void TearDown() override {
    // gtest calls TearDown even when an ASSERT_ in SetUp failed, so the repository may still be
    // null.
    if (repo) (void)repo->Close();
  }

  api::Request requestFor(std::string path) {
    api::Request req;
    req.Mode = "gui";
    req.Paths = {std::move(path)};
    return req;
  }

  Context ctx = Context::Background();
  // Declared before the repository and so destroyed after it: the data root outlives the database
  // inside it.
  pomex::testing::TempDataRoot root;
  pomex::testing::TempDir media;
  std::shared_ptr<db::SQLiteRepository> repo;
  config::Config cfg;
  std::string release;
};

// The cases follow the order of BuildRuntime's checks, each passing the earlier ones and failing
// at the next.
TEST_F(RuntimeTest, BuildRuntimeRefusals) {
  auto noCtx = BuildRuntime(std::nullopt, repo, cfg);
  ASSERT_FALSE(noCtx.has_value());
  EXPECT_EQ(noCtx.error().Message(), "guishared: context is required");

  auto noRepo = BuildRuntime(ctx, nullptr, cfg);
  ASSERT_FALSE(noRepo.has_value());
  EXPECT_EQ(noRepo.error().Message(), "gui shared: config repository not initialized");

  config::Config badLevel = cfg;
  badLevel.Logging.Level = "loud";
  auto logFail = BuildRuntime(ctx, repo, badLevel);
  ASSERT_FALSE(logFail.has_value());
  EXPECT_TRUE(strings::HasPrefix(logFail.error().Message(), "gui shared: logging: ")) << logFail.error().Message();

  config::Config invalid = cfg;
  invalid.ScreenshotHandling.Screens = 0;
  auto coreFail = BuildRuntime(ctx, repo, invalid);
  ASSERT_FALSE(coreFail.has_value());
  // The prefixes show the path of the error: the core reports it and BuildRuntime puts its own
  // name in front.
  EXPECT_EQ(coreFail.error().Message(), "gui shared: core: config: screenshot_handling.screens must be greater than zero");
}

TEST_F(RuntimeTest, CoresShareTheRepositoryAndLeaveItOpen) {
  cfg.Logging.Level = "warn";
  auto rt = BuildRuntime(ctx, repo, cfg);
  ASSERT_TRUE(rt.has_value()) << rt.error().Message();
  EXPECT_EQ(rt->logger->level(), logging::Level::kWarn);

  // An empty override keeps info, while error and trace show that an override can make a run
  // quieter or more talkative than configured.
  struct Case {
    std::string configured, override_;
    logging::Level want;
  } cases[] = {{"info", "", logging::Level::kInfo}, {"info", "error", logging::Level::kError},
               {"debug", "trace", logging::Level::kTrace}};
  // Every run core is built and closed while the main core stays open on the same repository.
  for (const Case& c : cases) {
    config::Config runCfg = cfg;
    runCfg.Logging.Level = c.configured;
    auto run = BuildRunCore(repo, runCfg, c.override_);
    ASSERT_TRUE(run.has_value()) << run.error().Message();
    EXPECT_EQ(run->logger->level(), c.want) << c.configured << "/" << c.override_;
    ASSERT_TRUE(run->core->Close().has_value());
    ASSERT_TRUE(run->logger->Close().has_value());
  }
  ASSERT_TRUE(rt->core->Close().has_value());
  // Neither core owned the repository: it still answers.
  EXPECT_TRUE(repo->ListStoredReleasePaths(ctx).has_value());

  // The bare text, where BuildRuntime puts "gui shared: " before the same error.
  EXPECT_EQ(BuildRunCore(nullptr, cfg, "").error().Message(), "config repository not initialized");
}

TEST_F(RuntimeTest, RunLoggersAppendToTheSharedLogFile) {
  cfg.Logging.FileEnabled = true;
  cfg.Logging.MaxTotalSizeMB = 1;
  cfg.Logging.MaxFiles = 2;
  cfg.Logging.Level = "info";
  // Both loggers are open on one file at the same time, the main one at info and the run one at
  // debug.
  auto mainRT = BuildRuntime(ctx, repo, cfg);
  auto runRT = BuildRunCore(repo, cfg, "debug");
  ASSERT_TRUE(mainRT.has_value() && runRT.has_value());
  mainRT->logger->Infof("from the main logger");
  runRT->logger->Debugf("from the run logger");
  // Must not reach the file although the run logger writes debug lines there: the level belongs to
  // the logger, not to the file.
  mainRT->logger->Debugf("not at info");
  (void)runRT->core->Close();
  (void)runRT->logger->Close();
  (void)mainRT->core->Close();
  (void)mainRT->logger->Close();
  Result<std::string> path = logging::LogPath(cfg.MainSettings.DBPath);
  ASSERT_TRUE(path.has_value());
  // Read once both loggers are closed.
  std::ifstream in(*path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("from the main logger"), std::string::npos);
  EXPECT_NE(text.find("from the run logger"), std::string::npos);
  EXPECT_EQ(text.find("not at info"), std::string::npos);
}

TEST_F(RuntimeTest, SeedingCopiesTheCachedRecord) {
  auto mainRT = BuildRuntime(ctx, repo, cfg);
  auto runRT = BuildRunCore(repo, cfg, "");
  ASSERT_TRUE(mainRT.has_value() && runRT.has_value());
  api::Core* mainCore = mainRT->core.get();
  api::Core* runCore = runRT->core.get();
  // The run core's own export is the window through which the test sees what seeding put into its
  // cache.
  auto* runExporter = dynamic_cast<PreparedMetaExporter*>(runCore);
  ASSERT_NE(runExporter, nullptr);
  api::Request req = requestFor(release);

  // Nothing cached: success, nothing imported.
  ASSERT_TRUE(SeedRunCorePreparedMeta(ctx, mainCore, runCore, req).has_value());
  // The export itself succeeds; only its flag says that no record was there.
  EXPECT_FALSE(runExporter->ExportGUICachedPreparedMeta(ctx, req)->second);

  api::PreparedMetadata meta;
  meta.SourcePath = release;
  meta.ReleaseName = "Some Release 2020";
  // Puts the record into the main core's cache, where the next seeding call has to find it.
  ASSERT_TRUE(dynamic_cast<PreparedMetaImporter*>(mainCore)->ImportPreparedMetadataForGUI(ctx, req, meta));
  ASSERT_TRUE(SeedRunCorePreparedMeta(ctx, mainCore, runCore, req).has_value());
  auto seeded = runExporter->ExportGUICachedPreparedMeta(ctx, req);
  // Two separate answers: first that the export worked, then that it found a record. The name may
  // be read only after both.
  ASSERT_TRUE(seeded.has_value());
  ASSERT_TRUE(seeded->second);
  EXPECT_EQ(seeded->first.ReleaseName, "Some Release 2020");

  // A core without the hand-over is skipped.
  EXPECT_TRUE(SeedRunCorePreparedMeta(ctx, nullptr, runCore, req).has_value());
  EXPECT_TRUE(SeedRunCorePreparedMeta(ctx, mainCore, nullptr, req).has_value());

  // An export failure is wrapped; a cancelled context makes the export refuse.
  auto [cancelled, cancel] = WithCancel(ctx);
  cancel();
  // The same cores and request as in the successful call, so the context alone makes the
  // difference.
  Status failed = SeedRunCorePreparedMeta(cancelled, mainCore, runCore, req);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(strings::HasPrefix(failed.error().Message(), "gui shared: core: ")) << failed.error().Message();

  (void)runRT->core->Close();
  (void)runRT->logger->Close();
  (void)mainRT->core->Close();
  (void)mainRT->logger->Close();
}

}  // namespace
}  // namespace pomex::guishared
