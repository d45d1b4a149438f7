/*
 * Checks the order in which NewWithContext builds a Core, which parts it takes from the caller,
 * and how it cleans up when a step fails. The recordingFactory appends one string per call to
 * calls, with tags that tell whether the logger, repository and settings passed in are the
 * expected ones. ConstructionHarness connects that factory, a recording logger and a temporary
 * data root through CoreOptions. A test adjusts the options or sets one of the factory's errors,
 * constructs the core, and then compares calls. The expected values and errors must be in place
 * before construction, because the tags are computed during each call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/core.h"
#include "core/test_fakes.h"
#include "core/test_repository.h"
#include "guishared/coretests/test_wiring.h"
#include "guishared/standins.h"
#include "services/dvdmenus/service.h"
#include "testing/temp_dir.h"

namespace pomex::guishared::coretests {
using namespace core;
namespace {

using namespace core::testfakes;
namespace fs = std::filesystem;

// Serves as a recognizable instance: the test compares pointers to see that the core kept it.
// Paths come back unchanged.
class FakeFilesystemForConstruction final : public api::FilesystemService {
 public:
  Result<std::vector<std::string>> ValidatePaths(const Context&, std::vector<std::string> paths) override {
    return paths;
  }
};

// Records every call with the arguments that matter and answers stand-ins or what the test sets.
class recordingFactory final : public ServiceFactory {
 public:
  // FakeMetadata receives the address of this journal, so the factory must outlive the services it
  // made. The harness holds the factory and is declared before the core in each test, so it is
  // destroyed later.
  testfakes::Journal metadataJournal;
  Result<OpenedRepository> OpenRepository(const Context&, const std::string& dbPath,
                                          const std::shared_ptr<api::Logger>& logger) override {
    // Recorded before the error check, so a failing open still shows up in calls.
    add("open " + dbPath, logger);
    if (openErr) return Unexpected(openErr);
    OpenedRepository out;
    out.repository = opened;
    // Migration and closing are handed back as callables, not run here, so calls shows when the
    // core chooses to run each. Both capture this and need the factory alive until the core is
    // closed.
    out.migrate = [this](const Context&) -> Status {
      calls.push_back("migrate");
      if (migrateErr) return Unexpected(migrateErr);
      return OkStatus();
    };
    out.close = [this]() -> Status {
      calls.push_back("close");
      return OkStatus();
    };
    return out;
  }
  Status MigrateLegacyCookies(const Context&, const std::shared_ptr<api::MetadataRepository>& repo,
                              const std::string& dbPath, api::Logger&, const config::Config&) override {
    // The logger arrives as a plain reference here, so this entry bypasses add and only the
    // repository is compared.
    calls.push_back("cookies " + dbPath + (repo == expectedRepo ? " repo" : " other"));
    if (cookieErr) return Unexpected(cookieErr);
    return OkStatus();
  }
  std::shared_ptr<api::MetadataService> NewMetadataService(const std::shared_ptr<api::MetadataRepository>& repo,
                                                           const std::string& dbPath,
                                                           const std::shared_ptr<api::Logger>& logger,
                                                           const config::Config& cfg) override {
    // With the expected arguments the entry reads "metadata <db path> repo cfg", since each tag
    // brings its own leading space.
    add("metadata " + dbPath + repoTag(repo) + cfgTag(cfg), logger);
    return std::make_shared<testfakes::FakeMetadata>(&metadataJournal);
  }
  std::shared_ptr<api::TorrentService> NewTorrentService(const std::shared_ptr<api::Logger>& logger,
                                                         const std::string& tmpRoot) override {
    add("torrents " + tmpRoot, logger);
    // Null is enough, as these tests construct the core without using its torrent service.
    return nullptr;
  }
  std::shared_ptr<api::ScreenshotService> NewScreenshotService(const config::Config& cfg,
                                                               const std::shared_ptr<api::Logger>& logger,
                                                               const std::string& tmpRoot,
                                                               const std::shared_ptr<api::MetadataRepository>& repo) override {
    add("screenshots " + tmpRoot + repoTag(repo) + cfgTag(cfg), logger);
    return nullptr;
  }
  std::shared_ptr<api::DVDMenuService> NewDVDMenuService(const std::shared_ptr<api::Logger>& logger,
                                                         const std::string& tmpRoot,
                                                         const std::shared_ptr<api::MetadataRepository>& repo) override {
    add("dvdmenus " + tmpRoot + repoTag(repo), logger);
    // Unlike its neighbours this method builds the real service, from the same logger, tmp folder
    // and repository it has just recorded.
    services::dvdmenus::Dependencies deps;
    deps.logger = logger;
    deps.tmpRoot = tmpRoot;
    deps.repo = repo;
    return services::dvdmenus::NewService(std::move(deps));
  }
  std::shared_ptr<api::ImageHostingService> NewImageHostingService(const std::shared_ptr<api::Logger>& logger,
                                                                   const std::shared_ptr<api::MetadataRepository>& repo,
                                                                   const config::Config& cfg) override {
    add("images" + repoTag(repo) + cfgTag(cfg), logger);
    // Kept so a test can check that the tracker factory is given this same instance.
    builtImages = std::make_shared<testfakes::FakeImages>();
    return builtImages;
  }
  Result<std::shared_ptr<api::TrackerService>> NewTrackerService(
      const std::shared_ptr<api::Logger>& logger, const std::shared_ptr<api::MetadataRepository>& repo,
      const std::shared_ptr<api::ImageHostingService>& images, const config::Config& cfg) override {
    add("trackers" + repoTag(repo) + cfgTag(cfg), logger);
    trackerImages = images;
    // The one service builder here whose return type can carry an error, which makes it the way to
    // test a failure after the database is open.
    if (registryErr) return Unexpected(registryErr);
    return std::make_shared<FakeTrackers>(nullptr);
  }
  std::shared_ptr<api::ClientService> NewClientService(const config::Config& cfg,
                                                       const std::shared_ptr<api::Logger>& logger) override {
    add("clients" + cfgTag(cfg), logger);
    return std::make_shared<testfakes::NopClients>();
  }
  std::shared_ptr<api::FilesystemService> NewFilesystemService(const std::shared_ptr<api::Logger>& logger) override {
    add("filesystem", logger);
    return nullptr;
  }
  std::shared_ptr<api::DupeService> NewDupeService(const std::shared_ptr<api::Logger>& logger,
                                                   const config::Config& cfg) override {
    add("dupes" + cfgTag(cfg), logger);
    return std::make_shared<testfakes::NopDupes>();
  }
  std::shared_ptr<api::TrackerAuthService> NewTrackerAuthService(const config::Config& cfg,
                                                                 const std::shared_ptr<api::Logger>& logger) override {
    add("trackerauth" + cfgTag(cfg), logger);
    return std::make_shared<FakeTrackerAuth>();
  }
  std::shared_ptr<const PackageFunctions> Functions() override {
    calls.push_back("functions");
    return std::make_shared<TestFunctions>();
  }

  // Every logger handed over must be the core's.
  void add(std::string call, const std::shared_ptr<api::Logger>& logger) {
    // A wrong logger does not fail here; it changes the entry, and the mismatch surfaces when
    // calls is compared. All three mismatch texts contain "other", so a test can search for that
    // one word.
    if (logger != expectedLogger) call += " (other logger)";
    calls.push_back(std::move(call));
  }
  std::string repoTag(const std::shared_ptr<api::MetadataRepository>& repo) const {
    // Compares pointers, so a different repository with equal contents still counts as another
    // one.
    return repo == expectedRepo ? " repo" : " (other repo)";
  }
  std::string cfgTag(const config::Config& cfg) const {
    // Settings are recognized by their database path alone; differences in other fields go
    // unnoticed.
    return cfg.MainSettings.DBPath == expectedDB ? " cfg" : " (other cfg)";
  }

  std::vector<std::string> calls;
  std::shared_ptr<api::Logger> expectedLogger;
  std::shared_ptr<api::MetadataRepository> expectedRepo;
  std::string expectedDB;
  // What OpenRepository hands out. The harness also makes it the expected repository, so a test
  // that supplies its own must change expectedRepo.
  std::shared_ptr<api::MetadataRepository> opened = std::make_shared<FakeRepository>();
  std::shared_ptr<api::ImageHostingService> builtImages;
  std::shared_ptr<api::ImageHostingService> trackerImages;
  // A default Error means no failure, so each step succeeds unless a test sets its error before
  // construction.
  Error openErr, migrateErr, cookieErr, registryErr;
};

struct ConstructionHarness {
  pomex::testing::TempDataRoot root;
  // Shared with the options, so the test can still read calls after construction has failed or the
  // core is closed.
  std::shared_ptr<recordingFactory> factory = std::make_shared<recordingFactory>();
  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
  CoreOptions opts;

  ConstructionHarness() {
    opts.Config = ConfigFrom(ValidSettings(root.Root()));
    opts.Factory = factory;
    opts.Logger = logger;
    factory->expectedLogger = logger;
    // The settings and this path come from the same root. They have to agree, or each cfg tag
    // would read "(other cfg)".
    factory->expectedDB = root.DBPath().string();
    factory->expectedRepo = factory->opened;
  }
  std::string db() const { return root.DBPath().string(); }
  std::string tmp() const { return (root.Root() / "tmp").string(); }
};

TEST(ConstructionOrderTest, SettingsOnlyBuildsEverythingInOrder) {
  ConstructionHarness h;
  auto c = NewWithContext(Context::Background(), h.opts);
  ASSERT_TRUE(c) << c.error().Message();
  const std::string db = h.db(), tmp = h.tmp();
  // Comparing the whole list checks order and completeness at once: an extra, missing or repeated
  // call fails too. The repository is opened and migrated before the cookies move, and all of that
  // precedes the first service.
  EXPECT_EQ(h.factory->calls, (std::vector<std::string>{
                                  "open " + db, "migrate", "cookies " + db + " repo",
                                  "metadata " + db + " repo cfg", "torrents " + tmp,
                                  "screenshots " + tmp + " repo cfg", "dvdmenus " + tmp + " repo",
                                  "images repo cfg", "trackers repo cfg", "clients cfg", "filesystem",
                                  "dupes cfg", "trackerauth cfg", "functions"}));
  // Trackers must share the image host that was just built, which is why images comes before
  // trackers in the list.
  EXPECT_EQ(h.factory->trackerImages, h.factory->builtImages);
  EXPECT_TRUE((*c)->ownsRepository());
  EXPECT_EQ((*c)->repository(), h.factory->opened);
  EXPECT_TRUE(h.logger->Has(api::LogLevel::kDebug, "core: opening repository"));
  EXPECT_TRUE(h.logger->Has(api::LogLevel::kInfo, "core: initialized services"));
  EXPECT_TRUE((*c)->Close());
  // The core opened this repository and therefore owns it, so Close ends with the factory's close
  // callable.
  EXPECT_EQ(h.factory->calls.back(), "close");
}

TEST(ConstructionOrderTest, GivenServicesAndRepositoryAreKept) {
  ConstructionHarness h;
  auto repo = std::make_shared<FakeRepository>();
  auto images = std::make_shared<testfakes::FakeImages>();
  // Without this the later services would be tagged "(other repo)" and the search for "other"
  // below would fail.
  h.factory->expectedRepo = repo;
  h.opts.Repository = repo;
  h.opts.Services.Images = images;
  h.opts.Services.Filesystem = std::make_shared<FakeFilesystemForConstruction>();
  h.opts.SkipCookieMigration = true;
  auto c = NewWithContext(Context::Background(), h.opts);
  ASSERT_TRUE(c) << c.error().Message();
  // Substring searches are enough, because each entry starts with the name of its step.
  for (const auto& call : h.factory->calls) {
    EXPECT_EQ(call.find("open"), std::string::npos);
    EXPECT_EQ(call.find("cookies"), std::string::npos);
    EXPECT_EQ(call.find("images"), std::string::npos);
    EXPECT_EQ(call.find("filesystem"), std::string::npos);
    EXPECT_EQ(call.find("other"), std::string::npos) << call;
  }
  // The caller's image service must reach the tracker factory although the core built none itself.
  EXPECT_EQ(h.factory->trackerImages, images);
  EXPECT_EQ((*c)->services().Images, images);
  EXPECT_EQ((*c)->services().Filesystem, h.opts.Services.Filesystem);
  // A repository supplied by the caller stays the caller's, so the core must not claim it.
  EXPECT_FALSE((*c)->ownsRepository());
  EXPECT_TRUE((*c)->Close());
}

// Each block makes its own harness, so calls starts empty and an error set for one case cannot
// leak into the next.
TEST(ConstructionOrderTest, Failures) {
  {
    ConstructionHarness h;
    h.opts.Factory = nullptr;
    auto c = NewWithContext(Context::Background(), h.opts);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().Message(), "core: service factory is required");
  }
  {
    // Invalid settings stop before the database is opened.
    ConstructionHarness h;
    auto bad = ValidSettings(h.root.Root());
    // A single invalid value is enough to refuse the settings, and the empty call list shows that
    // no factory step ran.
    bad.ScreenshotHandling.Screens = 0;
    h.opts.Config = ConfigFrom(bad);
    ASSERT_FALSE(NewWithContext(Context::Background(), h.opts));
    EXPECT_TRUE(h.factory->calls.empty());
  }
  {
    ConstructionHarness h;
    h.factory->openErr = errors::New("db open: locked");
    auto c = NewWithContext(Context::Background(), h.opts);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().Message(), "core: db open: locked");
    // Nothing was opened, so there must be no "close" entry.
    EXPECT_EQ(h.factory->calls, (std::vector<std::string>{"open " + h.db()}));
  }
  {
    ConstructionHarness h;
    h.factory->migrateErr = errors::New("db migrate: bad");
    auto c = NewWithContext(Context::Background(), h.opts);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().Message(), "core: db migrate: bad");
    // Here the open succeeded, so the failed migration has to be followed by a close or the
    // database would stay open.
    EXPECT_EQ(h.factory->calls, (std::vector<std::string>{"open " + h.db(), "migrate", "close"}));
  }
  {
    // A registry failure closes the database the core opened.
    ConstructionHarness h;
    h.factory->registryErr = errors::New("trackers: duplicate adapter");
    auto c = NewWithContext(Context::Background(), h.opts);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().Message(), "core: tracker registry: trackers: duplicate adapter");
    // Only the last entry matters: whatever was built before the failure, closing the database
    // comes at the end.
    EXPECT_EQ(h.factory->calls.back(), "close");
  }
  {
    // The data root cannot hold tmp/: the first service that needs it fails.
    ConstructionHarness h;
    // A regular file takes the name, so no folder can be created there. It must be written before
    // construction starts.
    std::ofstream(h.root.Root() / "tmp") << "a file";
    auto c = NewWithContext(Context::Background(), h.opts);
    ASSERT_FALSE(c);
    // Searching backwards from position 0 is a prefix test; the rest of the message depends on the
    // system.
    EXPECT_EQ(c.error().Message().rfind("core: tmp dir: ", 0), 0u) << c.error().Message();
    EXPECT_EQ(h.factory->calls.back(), "close");
  }
}

// Moving cookies is the one step here whose failure is not fatal: the core is still returned, and
// the cause appears only in a warning.
TEST(ConstructionOrderTest, CookieMoveFailureIsLoggedAndConstructionGoesOn) {
  ConstructionHarness h;
  h.factory->cookieErr = errors::New("cookies migration: disk full");
  auto c = NewWithContext(Context::Background(), h.opts);
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_TRUE(h.logger->Has(api::LogLevel::kWarn,
                            "core: cookie migration failed: cookies migration: disk full (continuing)"));
}

}  // namespace
}  // namespace pomex::guishared::coretests
