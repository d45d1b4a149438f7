/*
 * Checks that run options and settings reach the upload options and the run's logging level, that
 * a start without a repository or builder is refused, and that the program's own start-up supplies
 * working run cores. The level tests put a recording builder into the application and read back
 * the level each snapshot carried. The last two tests go through the real start-up steps with a
 * fake main core, start a DVD-menu capture over the bridge, and poll its snapshot until the job
 * ends. One ends in an expected failure, the other in real captured images.
 */
#include "guiapp/run_cores_internal.h"

#include <gtest/gtest.h>

#include <thread>

#include "guiapp/app_fixture_for_test.h"
#include "guiapp/dvdmenu_jobs_internal.h"
#include "testing/dvd_menu_disc.h"

namespace pomex::guiapp {
namespace {

using namespace std::chrono_literals;
using internal::buildBaseUploadOptions;
using internal::buildRunUploadOptions;
using internal::isDVDMenuJobTerminal;
using internal::runOptions;
using testing::AppFixture;
using testing::FakeCore;

// An upper bound for polling, not a delay: the loops leave as soon as the job is terminal.
constexpr auto kRunCoreWait = 60s;
// A real capture builds its disc and runs FFmpeg once per screen.
constexpr auto kMenuCaptureWait = 120s;

// A fake core that can also hand over prepared metadata and take it back. The export echoes the
// first requested path and the chosen disc type, so a job gets its source without a real metadata
// run.
class SeedingCore : public FakeCore, public PreparedMetaExporter, public PreparedMetaImporter {
 public:
  Result<std::pair<api::PreparedMetadata, bool>> ExportGUICachedPreparedMeta(const Context&,
                                                                             const api::Request& req) override {
    api::PreparedMetadata meta;
    meta.SourcePath = req.Paths.empty() ? "" : req.Paths.front();
    meta.DiscType = discType;
    return std::pair<api::PreparedMetadata, bool>{meta, true};
  }
  // What the preview found the release to be.
  std::string discType;
  Status ImportPreparedMetadataForGUI(const Context&, const api::Request&, const api::PreparedMetadata&) override {
    return OkStatus();
  }
};

// Whole structs are compared, so a field set by mistake fails the test as surely as a missing one.
TEST(RunCoreOptions, UploadOptionsFromSettings) {
  config::Config cfg;
  cfg.ScreenshotHandling.Screens = 5;
  cfg.Metadata.SkipAutoTorrent = true;
  cfg.Metadata.OnlyID = true;
  cfg.Metadata.KeepImages = true;
  api::UploadOptions base = buildBaseUploadOptions(cfg);
  api::UploadOptions want;
  want.Screens = 5;
  want.SkipAutoTorrent = true;
  want.OnlyID = true;
  want.KeepImages = true;
  EXPECT_EQ(base, want);

  api::UploadOptions run = buildRunUploadOptions(cfg, runOptions{true, true, "trace"});
  // The run options name only debug, no-seed and the level; DryRun is expected as well because it
  // follows debug.
  want.Debug = true;
  want.DryRun = true;
  want.NoSeed = true;
  want.RunLogLevel = "trace";
  EXPECT_EQ(run, want);
  EXPECT_FALSE(buildRunUploadOptions(cfg, runOptions{false, false, ""}).DryRun);
}

// Keeps the logging level of every snapshot handed to the run-core builder, in call order. The
// mutex guards the list because the builder may be called from a thread other than the test's.
class RunCoreTest : public AppFixture {
 protected:
  void MakeRecordingApp(std::string configuredLevel) {
    AppParts parts;
    parts.cfg.MainSettings.DBPath = root.DBPath().string();
    parts.cfg.Logging.Level = std::move(configuredLevel);
    parts.core = std::make_shared<SeedingCore>();
    parts.logger = logger;
    parts.repo = repo;
    // Stands where the program's builder would be and notes the level before answering with a
    // fresh fake core and no logger. It captures the fixture, so the application must not call it
    // after the fixture is gone.
    parts.buildRunCore = [this](const internal::appRuntimeSnapshot& snap) -> Result<RunCore> {
      std::lock_guard lock(mu);
      levels.push_back(snap.cfg.Logging.Level);
      return RunCore{std::make_shared<SeedingCore>(), nullptr};
    };
    app = App::FromParts(std::move(parts));
    app->Attach(shell);
  }
  std::mutex mu;
  std::vector<std::string> levels;
};

// Each case starts an upload on a new application and reads the last recorded level. " WARNING "
// shows that the requested word is trimmed, lower-cased and shortened to "warn", and " warn " that
// the configured one is trimmed too.
TEST_F(RunCoreTest, TheRunLevelWinsThenDebugThenTheSettings) {
  struct Case {
    std::string configured, requested;
    bool debug;
    std::string want;
  } cases[] = {
      {"info", " WARNING ", false, "warn"},
      {"info", "", true, "debug"},
      {"info", "error", true, "error"},
      {" warn ", "", false, "warn"},
  };
  for (const Case& c : cases) {
    MakeRecordingApp(c.configured);
    // The eighth, ninth and tenth arguments are debug, no-seed and the run's level, the same order
    // as in runOptions.
    Answer a = Call("StartTrackerUpload",
                    Sprintf(R"(["/rel", {}, {}, ["PTP"], [], {}, [], %t, false, "%s"])", c.debug, c.requested));
    ASSERT_TRUE(a.status.has_value()) << a.error();
    // Shut down before the lock is taken: a job still inside the builder would need the same
    // mutex, and holding it here could block both.
    app->shutdown(Context::Background());
    std::lock_guard lock(mu);
    // The list is not cleared between cases, so only its last entry belongs to this one.
    EXPECT_EQ(levels.back(), c.want) << c.configured << "/" << c.requested << "/" << c.debug;
  }
  // Duplicate checks and DVD-menu captures take the configured level.
  MakeRecordingApp("error");
  ASSERT_TRUE(Call("StartDVDMenuCapture", R"(["/disc", {}, {}])").status.has_value());
  std::lock_guard lock(mu);
  EXPECT_EQ(levels.back(), "error");
}

// The two refusals have different words, which tells them apart: the first application has no
// repository, the second has one but was given no run-core builder.
TEST_F(RunCoreTest, NoRepositoryOrBuilderRefusesToStart) {
  MakeApp(Error(), /*withRepo=*/false);
  EXPECT_EQ(Call("StartTrackerUpload", R"(["/rel", {}, {}, ["PTP"]])").error(), "config repository not initialized");
  MakeApp();
  app->startup(shell->runtime());
  EXPECT_EQ(Call("StartTrackerUpload", R"(["/rel", {}, {}, ["PTP"]])").error(), "run core unavailable");
}

// The embedded defaults with the qbittorrent entry's address and login filled in, the database
// moved to the given path and file logging off, so a run writes no log file. The entry must exist
// in the defaults, as at() throws when it does not.
config::Config validSettings(const std::filesystem::path& dbPath) {
  Result<config::Config> cfg = config::LoadEmbeddedDefaultConfig();
  EXPECT_TRUE(cfg.has_value());
  auto& q = cfg->TorrentClients.at("qbittorrent");
  q.QbitURL = "localhost:8080";
  q.QbitUser = "u";
  q.QbitPass = "p";
  cfg->MainSettings.DBPath = dbPath.string();
  cfg->Logging.FileEnabled = false;
  return *cfg;
}

// The program's start-up gives background jobs real run cores over the shared repository.
TEST_F(RunCoreTest, StartUpWiresRealRunCores) {
  pomex::testing::TempDir media;
  // WriteFile's path ends in Disc/VIDEO_TS/VIDEO_TS.IFO, so going up twice gives the Disc folder,
  // which is the source the capture is asked for.
  std::string disc = media.WriteFile("Disc/VIDEO_TS/VIDEO_TS.IFO", "x").parent_path().parent_path().string();
  auto mainCore = std::make_shared<SeedingCore>();
  StartupSteps steps;
  // The steps replace the bootstrap, the logger and the main core but give no run-core builder, so
  // the capture below works only if start-up wires one itself.
  steps.bootstrap = [&](const Context&, std::string_view, bool) -> Result<BootstrapResult> {
    return BootstrapResult{validSettings(root.DBPath()), root.DBPath().string(), {}, {}, nullptr};
  };
  steps.newLogger = [&](const config::Config&) -> Result<std::shared_ptr<logging::Logger>> { return logger; };
  steps.newCore = [&](const Context&, const config::Config&, std::shared_ptr<logging::Logger>,
                      std::shared_ptr<db::SQLiteRepository>) -> Result<std::shared_ptr<api::Core>> {
    return std::shared_ptr<api::Core>(mainCore);
  };
  Result<std::shared_ptr<App>> built = NewAppWithContext(Context::Background(), "", false, steps);
  ASSERT_TRUE(built.has_value()) << built.error().Message();
  app = *built;
  app->Attach(shell);
  app->startup(shell->runtime());

  Answer started = Call("StartDVDMenuCapture", Sprintf(R"(["%s", {}, {}])", disc));
  ASSERT_TRUE(started.status.has_value()) << started.error();
  std::string id = started.result.get<std::string>();
  // Starts as an error so that a job whose snapshot could never be read fails the assertion after
  // the loop instead of passing unnoticed.
  Result<DVDMenuCaptureSnapshot> snap = Unexpected(errors::New("unset"));
  for (auto deadline = std::chrono::steady_clock::now() + kRunCoreWait; std::chrono::steady_clock::now() < deadline;) {
    snap = app->dvdMenuJobs().GetDVDMenuCaptureSnapshot(id);
    // A failed read is tried again until the deadline. On a timeout the last snapshot stays, and
    // the status check below reports the state it was stuck in.
    if (snap && isDVDMenuJobTerminal(snap->Status)) break;
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(snap.has_value());
  // The real DVD menu service answers: the one-byte IFO makes no DVD release of the folder.
  EXPECT_EQ(snap->Status, "failed");
  EXPECT_EQ(snap->Error, "core: DVD menus: source is not a DVD");
  app->shutdown(Context::Background());
  // The run's core is a separate object, so a count of one shows that neither the job nor the
  // shut-down closed the main core a second time.
  EXPECT_EQ(mainCore->closes.load(), 1) << "only the main core is closed by the shut-down";
}

// The DVD menu tab's capture through the bridge: a dvdauthor-made disc, the real run core, the
// real service and the FFmpeg of this machine.
TEST_F(RunCoreTest, MenuCaptureOfARealDisc) {
  pomex::testing::TempDir media;
  std::filesystem::create_directories(media.Join("Menu.Disc"));
  std::filesystem::path videoTS =
      pomex::testing::BuildDVDMenuDisc(media.Join("Menu.Disc"), pomex::testing::StandardDVDMenuDisc());
  ASSERT_FALSE(videoTS.empty());
  // The built folder is moved to where a disc source keeps it before the "disc" folder is removed;
  // the other order would delete it if it lay inside.
  std::filesystem::rename(videoTS, media.Join("Menu.Disc/VIDEO_TS"));
  std::filesystem::remove_all(media.Join("Menu.Disc/disc"));
  std::string disc = media.Join("Menu.Disc").string();
  auto mainCore = std::make_shared<SeedingCore>();
  // The main core's exported metadata now calls the source a DVD; the test above leaves this
  // empty.
  mainCore->discType = "DVD";
  StartupSteps steps;
  steps.bootstrap = [&](const Context&, std::string_view, bool) -> Result<BootstrapResult> {
    return BootstrapResult{validSettings(root.DBPath()), root.DBPath().string(), {}, {}, nullptr};
  };
  steps.newLogger = [&](const config::Config&) -> Result<std::shared_ptr<logging::Logger>> { return logger; };
  steps.newCore = [&](const Context&, const config::Config&, std::shared_ptr<logging::Logger>,
                      std::shared_ptr<db::SQLiteRepository>) -> Result<std::shared_ptr<api::Core>> {
    return std::shared_ptr<api::Core>(mainCore);
  };
  Result<std::shared_ptr<App>> built = NewAppWithContext(Context::Background(), "", false, steps);
  ASSERT_TRUE(built.has_value()) << built.error().Message();
  app = *built;
  app->Attach(shell);
  app->startup(shell->runtime());

  Answer started = Call("StartDVDMenuCapture", Sprintf(R"(["%s", {}, {}])", disc));
  ASSERT_TRUE(started.status.has_value()) << started.error();
  std::string id = started.result.get<std::string>();
  Result<DVDMenuCaptureSnapshot> snap = Unexpected(errors::New("unset"));
  for (auto deadline = std::chrono::steady_clock::now() + kMenuCaptureWait;
       std::chrono::steady_clock::now() < deadline;) {
    snap = app->dvdMenuJobs().GetDVDMenuCaptureSnapshot(id);
    if (snap && isDVDMenuJobTerminal(snap->Status)) break;
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(snap.has_value());
  // Checked ahead of the status so that a failed capture prints its reason first.
  EXPECT_EQ(snap->Error, "");
  EXPECT_EQ(snap->Status, "completed");
  EXPECT_EQ(snap->Result.Images.size(), 3u);
  // The counter must agree with the number of images in the result, both three for the standard
  // test disc.
  EXPECT_EQ(snap->CapturedCount, 3);
  app->shutdown(Context::Background());
  EXPECT_EQ(mainCore->closes.load(), 1) << "only the main core is closed by the shut-down";
}

}  // namespace
}  // namespace pomex::guiapp
