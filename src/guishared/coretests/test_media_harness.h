// A core for the media-operation tests: real SQLite repository, file checks, screenshot and image
// hosting services in a temporary data root, a fake metadata service, and a release folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/request.h"
#include "core/core.h"
#include "core/test_fakes.h"
#include "core/test_repository.h"
#include "guishared/coretests/test_wiring.h"
#include "paths/release.h"
#include "testing/temp_dir.h"

namespace pomex::guishared::coretests {

using namespace core;
using namespace core::testfakes;

// The real factory, except for the services a test leaves out (none built) or replaces.
class MediaFactory final : public ServiceFactory {
 public:
  // Every override falls back to this factory, so a test changes only the services it names below
  // and gets the program's own behaviour for the rest. It must not be null, because the forwarding
  // methods call through it unchecked.
  std::shared_ptr<ServiceFactory> real = RealFactory();
  // The switches and replacements are read when the matching New... method runs, not when the
  // factory is made, so set them before MediaHarness::Build. Changing one later does not touch a
  // service that was already handed out.
  bool noScreenshots = false;
  bool noImages = false;
  bool noDVDMenus = false;
  // Null means no replacement, in which case the real factory builds the service; the same holds
  // for images.
  std::shared_ptr<api::DVDMenuService> dvdMenus;
  std::shared_ptr<api::ImageHostingService> images;

  Result<OpenedRepository> OpenRepository(const Context& ctx, const std::string& dbPath,
                                          const std::shared_ptr<api::Logger>& logger) override {
    return real->OpenRepository(ctx, dbPath, logger);
  }
  Status MigrateLegacyCookies(const Context& ctx, const std::shared_ptr<api::MetadataRepository>& repo,
                              const std::string& dbPath, api::Logger& logger, const config::Config& cfg) override {
    return real->MigrateLegacyCookies(ctx, repo, dbPath, logger, cfg);
  }
  std::shared_ptr<api::MetadataService> NewMetadataService(const std::shared_ptr<api::MetadataRepository>& repo,
                                                           const std::string& dbPath,
                                                           const std::shared_ptr<api::Logger>& logger,
                                                           const config::Config& cfg) override {
    return real->NewMetadataService(repo, dbPath, logger, cfg);
  }
  std::shared_ptr<api::TorrentService> NewTorrentService(const std::shared_ptr<api::Logger>& logger,
                                                         const std::string& tmpRoot) override {
    return real->NewTorrentService(logger, tmpRoot);
  }
  std::shared_ptr<api::ScreenshotService> NewScreenshotService(const config::Config& cfg,
                                                               const std::shared_ptr<api::Logger>& logger,
                                                               const std::string& tmpRoot,
                                                               const std::shared_ptr<api::MetadataRepository>& repo) override {
    // A null pointer stands for a service that was not built, since this return type has no room
    // for an error.
    if (noScreenshots) return nullptr;
    return real->NewScreenshotService(cfg, logger, tmpRoot, repo);
  }
  std::shared_ptr<api::DVDMenuService> NewDVDMenuService(const std::shared_ptr<api::Logger>& logger,
                                                         const std::string& tmpRoot,
                                                         const std::shared_ptr<api::MetadataRepository>& repo) override {
    // The switch is tested before the replacement, so with both noDVDMenus and dvdMenus set the
    // result is still null.
    if (noDVDMenus) return nullptr;
    if (dvdMenus) return dvdMenus;
    return real->NewDVDMenuService(logger, tmpRoot, repo);
  }
  std::shared_ptr<api::ImageHostingService> NewImageHostingService(const std::shared_ptr<api::Logger>& logger,
                                                                   const std::shared_ptr<api::MetadataRepository>& repo,
                                                                   const config::Config& cfg) override {
    if (noImages) return nullptr;
    // The test's own object is handed out as it is, and the repository and settings passed in are
    // ignored. Repeated calls share that one instance, so the test can inspect its state through
    // its own pointer.
    if (images) return images;
    return real->NewImageHostingService(logger, repo, cfg);
  }
  Result<std::shared_ptr<api::TrackerService>> NewTrackerService(
      const std::shared_ptr<api::Logger>& logger, const std::shared_ptr<api::MetadataRepository>& repo,
      const std::shared_ptr<api::ImageHostingService>& imgs, const config::Config& cfg) override {
    // The image hosting service is passed on untouched, so a replacement given by the caller
    // reaches the real tracker service too.
    return real->NewTrackerService(logger, repo, imgs, cfg);
  }
  std::shared_ptr<api::ClientService> NewClientService(const config::Config& cfg,
                                                       const std::shared_ptr<api::Logger>& logger) override {
    return real->NewClientService(cfg, logger);
  }
  std::shared_ptr<api::FilesystemService> NewFilesystemService(const std::shared_ptr<api::Logger>& logger) override {
    return real->NewFilesystemService(logger);
  }
  std::shared_ptr<api::DupeService> NewDupeService(const std::shared_ptr<api::Logger>& logger,
                                                   const config::Config& cfg) override {
    return real->NewDupeService(logger, cfg);
  }
  std::shared_ptr<api::TrackerAuthService> NewTrackerAuthService(const config::Config& cfg,
                                                                 const std::shared_ptr<api::Logger>& logger) override {
    return real->NewTrackerAuthService(cfg, logger);
  }
  // These are the real package functions, not TestFunctions, so the catalog is the program's own.
  std::shared_ptr<const PackageFunctions> Functions() override { return real->Functions(); }
};

struct MediaHarness {
  // Declared first because cfg and the release path derive from it; members are destroyed in
  // reverse order, so the root outlives the core and the services.
  testing::TempDataRoot root;
  Journal journal;
  // Takes the address of journal, which therefore has to be declared above it.
  std::shared_ptr<FakeMetadata> metadata = std::make_shared<FakeMetadata>(&journal);
  std::shared_ptr<MediaFactory> factory = std::make_shared<MediaFactory>();
  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
  // Adjust this before Build, which passes it to the core.
  config::Config cfg = ValidSettings(root.Root());
  // Null until Build succeeds.
  std::shared_ptr<Core> core;
  std::string release;

  MediaHarness() {
    // The media folder is a sibling of the data root: with a root of /t/data the release is
    // /t/media/Rel.2020. Release files thus stay apart from what is kept under the root.
    std::filesystem::path dir = root.Root().parent_path() / "media" / "Rel.2020";
    WriteFile(dir / "Rel.2020.mkv", 4096);
    release = dir.string();
  }
  ~MediaHarness() {
    // The pointer is null if Build never ran or failed. A destructor cannot report the status, so
    // it is dropped.
    if (core) (void)core->Close();
  }
  // Builds the core; a repository given replaces the SQLite one the core opens itself.
  void Build(std::shared_ptr<api::MetadataRepository> repo = nullptr) {
    CoreOptions opts;
    opts.Config = ConfigFrom(cfg);
    opts.Logger = logger;
    opts.Factory = factory;
    opts.Repository = std::move(repo);
    // The fake is supplied directly as a service, because the factory's NewMetadataService still
    // forwards to the real one.
    opts.Services.Metadata = metadata;
    auto built = NewWithContext(Context::Background(), opts);
    // ASSERT_TRUE needs a function returning void and leaves only Build, so on failure the calling
    // test goes on with core still null.
    ASSERT_TRUE(built) << built.error().Message();
    core = *built;
  }
  api::Request Request(std::string_view mode = "") const {
    api::Request r;
    // The path is the release folder, not the video file inside it.
    r.Paths = {release};
    r.Mode = std::string(mode);
    return r;
  }
  // Caches the record as the metadata preview would, for a request without overrides.
  void Cache(api::PreparedMetadata m) {
    // Overwrites any path in the record, so that it agrees with the release passed as the first
    // argument to storeDupeCacheEntry.
    m.SourcePath = release;
    // Only an empty mode is filled in; a mode the test chose is kept.
    if (m.Mode.empty()) m.Mode = std::string(api::kModeGUI);
    // Needs a prior successful Build, as core is dereferenced here.
    core->storeDupeCacheEntry(release, m, {}, "", false);
  }
  std::string TmpRoot() const { return (root.Root() / "tmp").string(); }
  // The release working folder (created).
  std::string ReleaseDir(const api::PreparedMetadata& m = {}) const {
    // The record is one of the inputs to the path, so pass the one the test works with; the
    // default is an empty record.
    return paths::ReleaseTempDir(TmpRoot(), release, m)->Path;
  }
};

}  // namespace pomex::guishared::coretests
