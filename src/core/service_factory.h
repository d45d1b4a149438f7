// What a core builds when its caller did not give it: the repository it opens itself, the move
// of the older cookie files and the services of its set. The core knows only this interface; the
// application's composition root supplies the real one.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "api/logger.h"
#include "api/repository.h"
#include "api/services.h"
#include "base/context.h"
#include "base/error.h"
#include "config/config.h"

namespace pomex::core {

class PackageFunctions;

// A database the core opened itself: the repository over it, its migration to the current
// schema, and its close.
struct OpenedRepository {
  std::shared_ptr<api::MetadataRepository> repository;
  std::function<Status(const Context&)> migrate;
  std::function<Status()> close;
};

// The core calls these during construction in its fixed order, each at most once per core, and
// keeps what they return. Services built earlier are passed to later ones.
class ServiceFactory {
 public:
  virtual ~ServiceFactory();

  // Opens the database file; the core migrates it and closes it when migration fails.
  virtual Result<OpenedRepository> OpenRepository(const Context& ctx, const std::string& dbPath,
                                                  const std::shared_ptr<api::Logger>& logger) = 0;
  // Moves the older per-tracker cookie files of the data root into the database. A repository
  // that holds no cookie store is left alone.
  virtual Status MigrateLegacyCookies(const Context& ctx, const std::shared_ptr<api::MetadataRepository>& repo,
                                      const std::string& dbPath, api::Logger& logger, const config::Config& cfg) = 0;

  virtual std::shared_ptr<api::MetadataService> NewMetadataService(
      const std::shared_ptr<api::MetadataRepository>& repo, const std::string& dbPath,
      const std::shared_ptr<api::Logger>& logger, const config::Config& cfg) = 0;
  virtual std::shared_ptr<api::TorrentService> NewTorrentService(const std::shared_ptr<api::Logger>& logger,
                                                                 const std::string& tmpRoot) = 0;
  virtual std::shared_ptr<api::ScreenshotService> NewScreenshotService(
      const config::Config& cfg, const std::shared_ptr<api::Logger>& logger, const std::string& tmpRoot,
      const std::shared_ptr<api::MetadataRepository>& repo) = 0;
  virtual std::shared_ptr<api::DVDMenuService> NewDVDMenuService(const std::shared_ptr<api::Logger>& logger,
                                                                 const std::string& tmpRoot,
                                                                 const std::shared_ptr<api::MetadataRepository>& repo) = 0;
  virtual std::shared_ptr<api::ImageHostingService> NewImageHostingService(
      const std::shared_ptr<api::Logger>& logger, const std::shared_ptr<api::MetadataRepository>& repo,
      const config::Config& cfg) = 0;
  // Fails only when the registry of tracker adapters cannot be built.
  virtual Result<std::shared_ptr<api::TrackerService>> NewTrackerService(
      const std::shared_ptr<api::Logger>& logger, const std::shared_ptr<api::MetadataRepository>& repo,
      const std::shared_ptr<api::ImageHostingService>& images, const config::Config& cfg) = 0;
  virtual std::shared_ptr<api::ClientService> NewClientService(const config::Config& cfg,
                                                               const std::shared_ptr<api::Logger>& logger) = 0;
  virtual std::shared_ptr<api::FilesystemService> NewFilesystemService(const std::shared_ptr<api::Logger>& logger) = 0;
  virtual std::shared_ptr<api::DupeService> NewDupeService(const std::shared_ptr<api::Logger>& logger,
                                                           const config::Config& cfg) = 0;
  virtual std::shared_ptr<api::TrackerAuthService> NewTrackerAuthService(
      const config::Config& cfg, const std::shared_ptr<api::Logger>& logger) = 0;

  // The functions of other packages that the core's operations call.
  virtual std::shared_ptr<const PackageFunctions> Functions() = 0;
};

}  // namespace pomex::core
