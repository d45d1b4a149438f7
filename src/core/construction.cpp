// Building a core: settings, repository, and every service the caller did not give.
#include <cxxabi.h>

#include <cstdlib>
#include <type_traits>
#include <typeinfo>

#include "base/format.h"
#include "base/strings.h"
#include "core/cookie_migration.h"
#include "core/core.h"
#include "core/errors.h"
#include "core/standins.h"
#include "filesystem/filesystem.h"
#include "paths/dataroot.h"
#include "services/db/repository.h"
#include "torrent/service.h"
#include "trackerauth/service.h"

namespace pomex::core {

namespace {

inline constexpr std::string_view kTmpDirName = "tmp";

std::string typeName(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : type.name();
  std::free(name);
  return "*" + out;
}

Result<std::string> tmpRoot(const config::Config& cfg) {
  auto dir = paths::Subdir(cfg.MainSettings.DBPath, kTmpDirName);
  if (!dir) return Unexpected(Errorf("core: tmp dir: %w", dir.error()));
  return std::string(strings::TrimSpace(*dir));
}

// Opens and migrates the configured database as the core's repository.
Result<std::pair<std::shared_ptr<api::MetadataRepository>, std::function<Status()>>> openRepository(
    const Context& ctx, const config::Config& cfg, const std::shared_ptr<api::Logger>& logger) {
  if constexpr (std::is_base_of_v<api::MetadataRepository, services::db::SQLiteRepository>) {
    auto repo = services::db::OpenWithLoggerContext(ctx, cfg.MainSettings.DBPath, logger);
    if (!repo) return Unexpected(wrapCoreError(repo.error()));
    if (auto st = (*repo)->MigrateContext(ctx); !st) {
      (void)(*repo)->Close();
      return Unexpected(wrapCoreError(st.error()));
    }
    auto sqlite = *repo;
    return std::make_pair(std::static_pointer_cast<api::MetadataRepository>(sqlite),
                          std::function<Status()>([sqlite] { return sqlite->Close(); }));
  } else {
    // The SQLite repository does not offer the per-release store yet.
    (void)ctx;
    (void)cfg;
    (void)logger;
    return Unexpected(wrapCoreError(Errorf("open repository: %w", ErrNotImplemented)));
  }
}

}  // namespace

Core::~Core() = default;

Result<std::shared_ptr<Core>> NewWithContext(const Context& ctx, CoreOptions opts) {
  std::shared_ptr<api::Logger> logger = opts.Logger ? opts.Logger : std::make_shared<api::NopLogger>();
  logger->Infof("core: initializing");
  if (!opts.Config) return Unexpected(errors::New("core: config is required"));
  const auto* settings = dynamic_cast<const SettingsConfig*>(opts.Config.get());
  if (!settings) {
    const api::Config& dyn = *opts.Config;
    return Unexpected(errors::New("core: unsupported config type " + typeName(typeid(dyn))));
  }
  config::Config cfg = settings->settings();
  if (auto st = cfg.Validate(); !st) return Unexpected(wrapCoreError(st.error()));

  std::shared_ptr<Core> core(new Core());
  core->cfg_ = cfg;
  core->logger_ = logger;
  if (opts.Repository) {
    core->repo_ = opts.Repository;
  } else {
    logger->Debugf("core: opening repository");
    POMEX_ASSIGN_OR_RETURN(auto opened, openRepository(ctx, cfg, logger));
    core->repo_ = opened.first;
    core->closeRepo_ = opened.second;
    core->ownsRepo_ = true;
  }
  // A failure after opening closes what the core opened.
  auto fail = [&](Error err) -> Result<std::shared_ptr<Core>> {
    if (core->ownsRepo_ && core->closeRepo_) (void)core->closeRepo_();
    return Unexpected(std::move(err));
  };

  // Only the SQLite repository holds the cookie store; a failure here must not stop the core.
  if (!opts.SkipCookieMigration) {
    if (auto sqlite = std::dynamic_pointer_cast<services::db::SQLiteRepository>(core->repo_)) {
      if (auto st = migrateLegacyCookies(&ctx, sqlite->RawDB(), cfg.MainSettings.DBPath, *logger); !st) {
        logger->Warnf("core: cookie migration failed: %v (continuing)", st.error());
      }
    }
  }

  api::ServiceSet s = opts.Services;
  if (!s.Metadata) s.Metadata = NewStandInMetadataService();
  if (!s.Torrents) {
    auto root = tmpRoot(cfg);
    if (!root) return fail(root.error());
    s.Torrents = std::make_shared<torrent::Service>(logger, *root);
  }
  if (!s.Screenshots) {
    auto root = tmpRoot(cfg);
    if (!root) return fail(root.error());
    s.Screenshots = NewStandInScreenshotService();
  }
  if (!s.DVDMenus) {
    auto root = tmpRoot(cfg);
    if (!root) return fail(root.error());
    s.DVDMenus = NewStandInDVDMenuService();
  }
  if (!s.Images) s.Images = NewStandInImageHostingService();
  if (!s.Trackers) s.Trackers = NewStandInTrackerService(s.Images);
  if (!s.Clients) s.Clients = NewStandInClientService();
  if (!s.Filesystem) s.Filesystem = filesystem::NewValidatorWithLogger(logger);
  if (!s.Dupes) s.Dupes = NewStandInDupeService();
  if (!s.TrackerAuth) s.TrackerAuth = trackerauth::NewServiceWithLogger(cfg, logger);
  core->services_ = std::move(s);
  logger->Infof("core: initialized services");
  return core;
}

Result<std::shared_ptr<Core>> New(CoreOptions opts) { return NewWithContext(Context::Background(), std::move(opts)); }

Status Core::Close() {
  if (!ownsRepo_ || !closeRepo_) return OkStatus();
  auto st = closeRepo_();
  if (!st) return Unexpected(wrapCoreError(st.error()));
  return OkStatus();
}

}  // namespace pomex::core
